// The engine's SIP stack (belle-sip) reads a connection in one function of
// its public set, belle_sip_channel_process_data(), which parses what came
// and hands each message to the stack's listeners before it returns; it
// cuts each message's header block from its input and parses it with
// belle_sip_message_parse_raw(). This file defines both in the program, in
// front of the stack's own, which they call (the program's executable
// exports them, see pjsipkit's CMake file):
//  - the read learns the connection's far end (for a datagram, its source)
//    for the request guard: a Via's "received" is written by the sender
//    itself when its Via already names its true address, so it proves
//    nothing;
//  - the parse checks the raw header block first and parses a refused one's
//    stand-in, marked for the guard, which answers 400 (513 for one too
//    large) or drops it; an accepted block of the plain shape is parsed
//    line by line (PlainHeaderBlock.h), any other by the stack's own
//    parse. The body of a message too large was passed over by the read
//    (below), so the stream goes on after it; where it could not be (a
//    body past what is passed over, or of no readable size), the message
//    ends the stream it came on, and the rest of the read is dropped with
//    it.
// Changing the stack's own maximum would not do: it has none for what it
// receives, and its parser's time grows with a URI's runs, not its size.
//
// The stack's read of a connection, belle_sip_channel_recv(), is defined
// here too: what it returns is followed message by message (InputFraming.h)
// and only what a message needs is handed on, so the stack's search for a
// message's start, whose time grows with the square of what it searches,
// never meets stray bytes; input refused there ends its connection (a
// datagram's rest is dropped). Each parse of a header block keeps the
// stream in step: where the stack would read another body length than the
// one the block announces, or could not parse it, the block's stand-in is
// dropped with the announced body.

#include "ChannelInput.h"

#include "CoreLog.h"
#include "InputFraming.h"
#include "PlainHeaderBlock.h"
#include "RawMessageCheck.h"
#include "StackFunction.h"

#include <belle-sip/belle-sip.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

typedef struct belle_sip_channel belle_sip_channel_t;

extern "C" {
// The stack's functions for its connections (not in its public headers).
const struct addrinfo* belle_sip_channel_get_peer(belle_sip_channel_t* obj);
int belle_sip_channel_is_reliable(const belle_sip_channel_t* obj);
void belle_sip_channel_force_close(belle_sip_channel_t* obj);
}

namespace sip {

namespace {

constexpr const char* kRefusalMark = "calvoria-input-refusal";

// The read going on on this thread.
struct ChannelRead {
    belle_sip_channel_t* channel = nullptr;
    bool dropRest = false;   // a message too large: the rest of the read goes with it
    bool endStream = false;  // ... and the connection it came on ends
};

thread_local ChannelRead* tRead = nullptr;
thread_local std::optional<PeerAddress> tPeer;
thread_local int tPeerPort = 0;

std::optional<PeerAddress> peerOf(belle_sip_channel_t* channel, int& port) {
    port = 0;
    const addrinfo* peer = channel ? belle_sip_channel_get_peer(channel) : nullptr;
    if (!peer || !peer->ai_addr) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (peer->ai_addr->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(peer->ai_addr);
        bytes = &v4->sin_addr;
        port = ntohs(v4->sin_port);
    } else if (peer->ai_addr->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(peer->ai_addr);
        bytes = &v6->sin6_addr;
        port = ntohs(v6->sin6_port);
    }
    if (!bytes || !inet_ntop(peer->ai_addr->sa_family, bytes, text, sizeof text)) return std::nullopt;
    return PeerAddress::parse(text);
}

std::atomic<std::int64_t> gLongestReadMicroseconds{0};

// The time this thread has so far waited, ready to run, for a processor
// (the kernel's run delay, the second figure of its schedstat); zero where
// the kernel does not say. The file stays open for the thread's life, so
// each look is one read.
class ThreadRunDelay {
public:
    ThreadRunDelay() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadRunDelay() {
        if (fd_ >= 0) ::close(fd_);
    }
    ThreadRunDelay(const ThreadRunDelay&) = delete;
    ThreadRunDelay& operator=(const ThreadRunDelay&) = delete;

    std::chrono::nanoseconds now() const {
        if (fd_ < 0) return {};
        char text[128];
        const ssize_t n = ::pread(fd_, text, sizeof text, 0);
        if (n <= 0) return {};
        const char* begin = text;
        const char* end = text + n;
        const char* p = std::find(begin, end, ' ');
        if (p == end) return {};
        unsigned long long waited = 0;
        if (std::from_chars(p + 1, end, waited).ec != std::errc{}) return {};
        return std::chrono::nanoseconds(static_cast<std::int64_t>(waited));
    }

private:
    int fd_;
};

std::chrono::nanoseconds runDelayOfThisThread() {
    thread_local const ThreadRunDelay delay;
    return delay.now();
}

// `took` is the read's time less the time the machine gave the worker no
// processor meanwhile: what is left is the read's own work and waits, which
// a busy machine does not lengthen.
void noteRead(std::chrono::steady_clock::duration took) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::int64_t longest = gLongestReadMicroseconds.load(std::memory_order_relaxed);
    while (micros > longest && !gLongestReadMicroseconds.compare_exchange_weak(longest, micros)) {
    }
}

// One line a second at most for each kind of input refusal, with how many
// went unlogged: a flood of refused messages does not flood the log. Never
// the message's text.
class RefusalLog {
public:
    // Whether a line may be written now; `skipped`: how many were not since.
    bool admit(int& skipped) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (last_ != std::chrono::steady_clock::time_point{} && now - last_ < std::chrono::seconds(1)) {
            ++unlogged_;
            return false;
        }
        last_ = now;
        skipped = std::exchange(unlogged_, 0);
        return true;
    }

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_{};
    int unlogged_ = 0;
};

std::string senderText() {
    const auto peer = receivingPeer();
    return peer ? peer->text() : std::string("an unknown sender");
}

std::string skippedText(int skipped) {
    return skipped ? " (" + std::to_string(skipped) + " more since the last line)" : std::string();
}

void logInputRefusal(const RawMessageCheck& check, bool reliable) {
    static RefusalLog limit;
    int skipped = 0;
    if (!limit.admit(skipped)) return;
    logCore(3, [&] {
        const bool tooLarge = check.refusal == RawRefusal::tooLarge;
        std::string line = std::string(check.answerable ? "Refused a received " : "Dropped a received ") +
                           (check.request ? "request" : "message") + " from " + senderText() +
                           (reliable ? " (TCP)" : "") + ": " + rawRefusalText(check.refusal) +
                           (check.answerable ? (tooLarge ? " (513)" : " (400)") : "");
        if (!check.keepsBody && reliable) line += "; the connection is closed";
        return line + skippedText(skipped);
    });
}

const char* framingRefusalText(InputFraming::Refusal refusal) {
    switch (refusal) {
        case InputFraming::Refusal::none: return "accepted";
        case InputFraming::Refusal::strayBytes: return "stray bytes in front of a message";
        case InputFraming::Refusal::firstLineTooLong: return "a first line longer than a request line may be";
        case InputFraming::Refusal::headersTooLarge: return "headers larger than a SIP message";
        case InputFraming::Refusal::nulInHeaders: return "a NUL byte in a message's headers";
        case InputFraming::Refusal::unframed: return "a body of no readable size";
    }
    return "refused";
}

void logFramingRefusal(InputFraming::Refusal refusal, bool reliable) {
    // A body of no readable size is told by the raw check of its block.
    if (refusal == InputFraming::Refusal::unframed) return;
    static RefusalLog limit;
    int skipped = 0;
    if (!limit.admit(skipped)) return;
    logCore(3, [&] {
        return std::string("Dropped the input from ") + senderText() + (reliable ? " (TCP)" : "") + ": " +
               framingRefusalText(refusal) + (reliable ? "; the connection is closed" : "; the datagram is dropped") +
               skippedText(skipped);
    });
}

void logPassedOver(std::size_t bytes) {
    static RefusalLog limit;
    int skipped = 0;
    if (!limit.admit(skipped)) return;
    logCore(3, [&] {
        return "Passed over " + std::to_string(bytes) + " stray bytes in front of a message from " + senderText() +
               skippedText(skipped);
    });
}

void logOutOfStep() {
    static RefusalLog limit;
    int skipped = 0;
    if (!limit.admit(skipped)) return;
    logCore(3, [&] {
        return "Dropped a received message from " + senderText() +
               ": the stack could not read it as its headers announce it" + skippedText(skipped);
    });
}

constexpr const char* kFramingKey = "calvoria-input-framing";

InputFraming* framingOf(belle_sip_channel_t* channel, bool create) {
    auto* object = reinterpret_cast<belle_sip_object_t*>(channel);
    if (auto* framing = static_cast<InputFraming*>(belle_sip_object_data_get(object, kFramingKey))) return framing;
    if (!create) return nullptr;
    auto* framing = new InputFraming(belle_sip_channel_is_reliable(channel) ? InputFraming::Carrier::stream
                                                                          : InputFraming::Carrier::datagram);
    belle_sip_object_data_set(object, kFramingKey, framing,
                              [](void* data) { delete static_cast<InputFraming*>(data); });
    return framing;
}

// The body length the stack reads for `message` (none meaning 0).
std::uint64_t stackBodyLength(belle_sip_message_t* message) {
    auto* length = belle_sip_message_get_header_by_type(message, belle_sip_header_content_length_t);
    return length ? belle_sip_header_content_length_get_content_length(length) : 0;
}

void markRefused(belle_sip_message_t* message, InputRefusal refusal) {
    belle_sip_object_data_set(BELLE_SIP_OBJECT(message), kRefusalMark,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(refusal)), nullptr);
}

InputRefusal refusalOf(const RawMessageCheck& check) {
    if (!check.answerable) return InputRefusal::drop;
    return check.refusal == RawRefusal::tooLarge ? InputRefusal::answerTooLarge : InputRefusal::answer;
}

// The calls that came on one connection, the newest few: more than the
// engine's places never ring at once.
constexpr const char* kCallsKey = "calvoria-connection-calls";
constexpr std::size_t kCallsKept = 32;

struct ConnectionCalls {
    std::deque<std::string> ids;
};

// Calls of connections closed by their far end, until a stack takes them.
struct ClosedCall {
    std::string id;
    std::chrono::steady_clock::time_point closed;
};

std::mutex& closedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<ClosedCall>& closedCalls() {
    static std::vector<ClosedCall> calls;
    return calls;
}

std::atomic<bool> gClosedWaiting{false};

// What a read returning `n` says of a connection: its far end closed it,
// or it failed.
bool connectionEnded(int n) { return n == 0 || (n < 0 && n != -EWOULDBLOCK && n != -EAGAIN && n != -EINTR); }

void noteConnectionEnded(belle_sip_channel_t* channel) {
    auto* calls = static_cast<ConnectionCalls*>(
        belle_sip_object_data_get(reinterpret_cast<belle_sip_object_t*>(channel), kCallsKey));
    if (!calls || calls->ids.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(closedMutex());
    for (auto& id : calls->ids) closedCalls().push_back({std::move(id), now});
    calls->ids.clear();
    gClosedWaiting.store(true, std::memory_order_release);
}

}  // namespace

std::optional<PeerAddress> receivingPeer() { return tPeer; }

ReceivingPeerScope::ReceivingPeerScope(std::optional<PeerAddress> peer) : previous_(std::exchange(tPeer, peer)) {}

ReceivingPeerScope::~ReceivingPeerScope() { tPeer = previous_; }

void pointViaAtPeer(belle_sip_request_t* request) {
    if (!request || !tPeer) return;
    auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_via_t);
    if (!via) return;
    const char* received = belle_sip_header_via_get_received(via);
    if (received && PeerAddress::parse(received) != tPeer) belle_sip_header_via_set_received(via, tPeer->text().c_str());
    const int rport = belle_sip_header_via_get_rport(via);
    if (tPeerPort > 0 && rport > 0 && rport != tPeerPort) belle_sip_header_via_set_rport(via, tPeerPort);
}

InputRefusal inputRefusal(belle_sip_message_t* message) {
    if (!message) return InputRefusal::none;
    const auto mark = reinterpret_cast<std::uintptr_t>(belle_sip_object_data_get(BELLE_SIP_OBJECT(message), kRefusalMark));
    switch (static_cast<InputRefusal>(mark)) {
        case InputRefusal::answer: return InputRefusal::answer;
        case InputRefusal::answerTooLarge: return InputRefusal::answerTooLarge;
        case InputRefusal::drop: return InputRefusal::drop;
        case InputRefusal::none: break;
    }
    return InputRefusal::none;
}

void noteCallOnThisConnection(std::string_view callId) {
    if (!tRead || !tRead->channel || callId.empty() || !belle_sip_channel_is_reliable(tRead->channel)) return;
    auto* object = reinterpret_cast<belle_sip_object_t*>(tRead->channel);
    auto* calls = static_cast<ConnectionCalls*>(belle_sip_object_data_get(object, kCallsKey));
    if (!calls) {
        calls = new ConnectionCalls;
        belle_sip_object_data_set(object, kCallsKey, calls, [](void* data) { delete static_cast<ConnectionCalls*>(data); });
    }
    if (std::find(calls->ids.begin(), calls->ids.end(), callId) != calls->ids.end()) return;
    if (calls->ids.size() >= kCallsKept) calls->ids.pop_front();
    calls->ids.emplace_back(callId);
}

void takeCallsOfClosedConnections(const std::function<bool(const std::string&)>& mine) {
    if (!gClosedWaiting.load(std::memory_order_acquire)) return;
    std::vector<ClosedCall> waiting;
    {
        std::lock_guard lock(closedMutex());
        waiting.swap(closedCalls());
        gClosedWaiting.store(false, std::memory_order_release);
    }
    // Another engine of the process may hold them; long enough for each to look.
    const auto forgetBefore = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    std::erase_if(waiting, [&](const ClosedCall& call) { return call.closed < forgetBefore || mine(call.id); });
    if (waiting.empty()) return;
    std::lock_guard lock(closedMutex());
    closedCalls().insert(closedCalls().end(), waiting.begin(), waiting.end());
    gClosedWaiting.store(true, std::memory_order_release);
}

belle_sip_message_t* stacksOwnParse(const char* block, std::size_t length, std::size_t* read) {
    using Parse = belle_sip_message_t* (*)(const char*, size_t, size_t*);
    static const Parse real = stacksOwnFunction<Parse>("belle_sip_message_parse_raw");
    return real ? real(block, length, read) : nullptr;
}

std::chrono::microseconds takeLongestInputRead() {
    return std::chrono::microseconds(gLongestReadMicroseconds.exchange(0));
}

}  // namespace sip

extern "C" {

int belle_sip_channel_process_data(belle_sip_channel_t* obj, unsigned int revents) {
    using Process = int (*)(belle_sip_channel_t*, unsigned int);
    static const Process real = sip::stacksOwnFunction<Process>("belle_sip_channel_process_data");
    if (!real) return BELLE_SIP_STOP;
    sip::ChannelRead read;
    read.channel = obj;
    sip::ChannelRead* outer = std::exchange(sip::tRead, &read);
    int port = 0;
    sip::ReceivingPeerScope peer(sip::peerOf(obj, port));
    const int outerPort = std::exchange(sip::tPeerPort, port);
    belle_sip_object_ref(obj);
    const auto heldBefore = sip::runDelayOfThisThread();
    const auto started = std::chrono::steady_clock::now();
    const int result = real(obj, revents);
    if (read.endStream) belle_sip_channel_force_close(obj);
    const auto took = std::chrono::steady_clock::now() - started;
    sip::noteRead(took - std::min<std::chrono::steady_clock::duration>(took, sip::runDelayOfThisThread() - heldBefore));
    belle_sip_object_unref(obj);
    sip::tRead = outer;
    sip::tPeerPort = outerPort;
    // As the stack does when a connection ends under a read: its source
    // leaves the main loop.
    return read.endStream ? BELLE_SIP_STOP : result;
}

// The stack's read of a connection; what it returns is followed message by
// message and only what the stack may read of it is handed on.
int belle_sip_channel_recv(belle_sip_channel_t* obj, void* buf, size_t buflen) {
    using Recv = int (*)(belle_sip_channel_t*, void*, size_t);
    static const Recv real = sip::stacksOwnFunction<Recv>("belle_sip_channel_recv");
    if (!real) return -EIO;
    sip::InputFraming* framing = obj && buf ? sip::framingOf(obj, true) : nullptr;
    if (!framing || (buflen == 0 && framing->held() == 0)) return real(obj, buf, buflen);
    const bool reliable = belle_sip_channel_is_reliable(obj);
    // A datagram refused between two messages leaves the stack waiting for
    // the next one, which starts afresh.
    if (!reliable && framing->refusedBetweenMessages()) framing->startAfresh();
    const bool wasRefused = framing->refused();
    const std::size_t held = framing->held();
    thread_local std::string out;
    out.clear();
    auto refusal = sip::InputFraming::Refusal::none;
    if (buflen <= held) {
        refusal = framing->refuseHeldLine();
    } else {
        const int n = real(obj, static_cast<char*>(buf) + held, buflen - held);
        if (n <= 0 && reliable && sip::connectionEnded(n)) sip::noteConnectionEnded(obj);
        if (n <= 0) return n;
        refusal = framing->take(std::string_view(static_cast<char*>(buf) + held, static_cast<std::size_t>(n)), out);
        std::memcpy(buf, out.data(), out.size());
    }
    if (const std::size_t passed = framing->takePassedOver()) sip::logPassedOver(passed);
    if (refusal != sip::InputFraming::Refusal::none) sip::logFramingRefusal(refusal, reliable);
    if (!wasRefused && framing->refused() && reliable && sip::tRead && sip::tRead->channel == obj)
        sip::tRead->endStream = true;
    // Nothing to read yet: as a socket with no data says it.
    return out.empty() ? -EWOULDBLOCK : static_cast<int>(out.size());
}

belle_sip_message_t* belle_sip_message_parse_raw(const char* buff, size_t buff_length, size_t* message_length) {
    if (!buff) return sip::stacksOwnParse(buff, buff_length, message_length);
    sip::ChannelRead* read = sip::tRead;
    sip::InputFraming* framing = read && read->channel ? sip::framingOf(read->channel, false) : nullptr;
    const auto block = framing ? framing->takeBlock() : std::nullopt;
    const bool reliable = read && read->channel && belle_sip_channel_is_reliable(read->channel);
    // After a message too large whose body was not passed over, what
    // follows it in the read is its body.
    const bool bodyPassedOver = block && block->passedOver > 0;
    sip::RawMessageCheck check = read && read->dropRest
                                     ? sip::checkRawMessage({})
                                     : sip::checkRawMessage(std::string_view(buff, buff_length), bodyPassedOver);
    belle_sip_message_t* message = nullptr;
    if (check.refusal == sip::RawRefusal::none) {
        // The plain shape without the stack's whole-block lexer; any other
        // shape as the stack parses it.
        message = sip::parsePlainHeaderBlock(std::string_view(buff, buff_length), message_length);
        if (!message) message = sip::stacksOwnParse(buff, buff_length, message_length);
    } else {
        if (!read || !read->dropRest) sip::logInputRefusal(check, reliable);
        if (!check.keepsBody && read) {
            read->dropRest = true;
            read->endStream = reliable;
        }
        std::size_t used = 0;
        message = sip::stacksOwnParse(check.standIn.c_str(), check.standIn.size(), &used);
        if (message) sip::markRefused(message, sip::refusalOf(check));
        if (message_length) *message_length = buff_length;
    }
    if (!block || !block->bodyLength) return message;
    // The stream goes on after the body the block announces.
    const std::uint64_t body = *block->bodyLength;
    if (message && message_length && *message_length == buff_length && sip::stackBodyLength(message) == body)
        return message;
    if (message) belle_sip_object_unref(message);
    sip::logOutOfStep();
    const std::string standIn = sip::droppedStandIn(body);
    std::size_t used = 0;
    message = sip::stacksOwnParse(standIn.c_str(), standIn.size(), &used);
    if (message) sip::markRefused(message, sip::InputRefusal::drop);
    if (message_length) *message_length = buff_length;
    return message;
}

}  // extern "C"
