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
//    stand-in, marked for the guard, which answers 400 or drops it; a
//    message too large ends the stream it came on (its body cannot be
//    skipped safely: the rest of the read is dropped with it).
// Changing the stack's own maximum would not do: it has none for what it
// receives, and its parser's time grows with a URI's runs, not its size.

#include "ChannelInput.h"

#include "CoreLog.h"
#include "RawMessageCheck.h"

#include <belle-sip/belle-sip.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <mutex>
#include <utility>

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

void noteRead(std::chrono::steady_clock::duration took) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::int64_t longest = gLongestReadMicroseconds.load(std::memory_order_relaxed);
    while (micros > longest && !gLongestReadMicroseconds.compare_exchange_weak(longest, micros)) {
    }
}

// One line a second at most, with how many went unlogged: a flood of
// refused messages does not flood the log. Never the message's text.
void logInputRefusal(const RawMessageCheck& check, bool reliable) {
    static std::mutex mutex;
    static std::chrono::steady_clock::time_point last{};
    static int unlogged = 0;
    int skipped = 0;
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (last != std::chrono::steady_clock::time_point{} && now - last < std::chrono::seconds(1)) {
            ++unlogged;
            return;
        }
        last = now;
        skipped = std::exchange(unlogged, 0);
    }
    const auto peer = receivingPeer();
    logCore(3, [&] {
        std::string line = std::string(check.answerable ? "Refused a received " : "Dropped a received ") +
                           (check.request ? "request" : "message") + " from " +
                           (peer ? peer->text() : std::string("an unknown sender")) + (reliable ? " (TCP)" : "") +
                           ": " + rawRefusalText(check.refusal) + (check.answerable ? " (400)" : "");
        if (!check.keepsBody && reliable) line += "; the connection is closed";
        if (skipped) line += " (" + std::to_string(skipped) + " more since the last line)";
        return line;
    });
}

template <class Function>
Function realStackFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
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
    return mark == 1 ? InputRefusal::answer : mark == 2 ? InputRefusal::drop : InputRefusal::none;
}

std::chrono::microseconds takeLongestInputRead() {
    return std::chrono::microseconds(gLongestReadMicroseconds.exchange(0));
}

}  // namespace sip

extern "C" {

int belle_sip_channel_process_data(belle_sip_channel_t* obj, unsigned int revents) {
    using Process = int (*)(belle_sip_channel_t*, unsigned int);
    static const Process real = sip::realStackFunction<Process>("belle_sip_channel_process_data");
    if (!real) return BELLE_SIP_STOP;
    sip::ChannelRead read;
    read.channel = obj;
    sip::ChannelRead* outer = std::exchange(sip::tRead, &read);
    int port = 0;
    sip::ReceivingPeerScope peer(sip::peerOf(obj, port));
    const int outerPort = std::exchange(sip::tPeerPort, port);
    belle_sip_object_ref(obj);
    const auto started = std::chrono::steady_clock::now();
    const int result = real(obj, revents);
    if (read.endStream) belle_sip_channel_force_close(obj);
    sip::noteRead(std::chrono::steady_clock::now() - started);
    belle_sip_object_unref(obj);
    sip::tRead = outer;
    sip::tPeerPort = outerPort;
    // As the stack does when a connection ends under a read: its source
    // leaves the main loop.
    return read.endStream ? BELLE_SIP_STOP : result;
}

belle_sip_message_t* belle_sip_message_parse_raw(const char* buff, size_t buff_length, size_t* message_length) {
    using Parse = belle_sip_message_t* (*)(const char*, size_t, size_t*);
    static const Parse real = sip::realStackFunction<Parse>("belle_sip_message_parse_raw");
    if (!real) return nullptr;
    if (!buff) return real(buff, buff_length, message_length);
    sip::ChannelRead* read = sip::tRead;
    // After a message too large, what follows it in the read is its body.
    sip::RawMessageCheck check = read && read->dropRest ? sip::checkRawMessage({})
                                                        : sip::checkRawMessage(std::string_view(buff, buff_length));
    if (check.refusal == sip::RawRefusal::none) return real(buff, buff_length, message_length);
    const bool reliable = read && read->channel && belle_sip_channel_is_reliable(read->channel);
    if (!read || !read->dropRest) sip::logInputRefusal(check, reliable);
    if (!check.keepsBody && read) {
        read->dropRest = true;
        read->endStream = reliable;
    }
    std::size_t used = 0;
    belle_sip_message_t* standIn = real(check.standIn.c_str(), check.standIn.size(), &used);
    if (!standIn) return nullptr;
    belle_sip_object_data_set(BELLE_SIP_OBJECT(standIn), sip::kRefusalMark,
                              reinterpret_cast<void*>(std::uintptr_t{check.answerable ? 1u : 2u}), nullptr);
    if (message_length) *message_length = buff_length;
    return standIn;
}

}  // extern "C"
