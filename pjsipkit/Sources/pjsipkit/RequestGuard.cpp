// The engine (liblinphone 5.1) turns every address it receives into text
// through a 1 KiB buffer and reads that text back: a longer address (a From
// display name of 1 030 letters will do) is cut, does not read back, and the
// engine goes on with no address and crashes making the call's media
// description. The engine has no setting that refuses such a request, and
// no hook runs before it makes the call. Its SIP stack (belle-sip) hands
// every request to the listeners made by its public listener factory: this
// file defines that factory (and the function that adds a listener to the
// stack's provider) in the program, in front of the stack's own, which it
// calls. The engine's listener is made by the real factory with the guard's
// callbacks; the guard passes each event on to the engine's callbacks,
// except requests it refuses.
//
// The program's executable exports the two functions (see pjsipkit's CMake
// file), so the engine's calls resolve to them; RequestGuardBinding::guarded()
// tells the engine's glue whether that happened. The same way, the stack's
// maker of Allow headers keeps only the methods the program serves.

#include "RequestGuard.h"

#include "ChannelInput.h"
#include "CoreLog.h"
#include "StackFunction.h"

#include <QVLogging/LineRateLimit.h>

#include <belle-sip/belle-sip.h>

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace sip {

// ---------------------------------------------------------------------------
// Addresses and verdicts.

std::optional<PeerAddress> PeerAddress::parse(const std::string& text) {
    std::string bare = text;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    PeerAddress address;
    in_addr v4{};
    if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) {
        std::memcpy(address.bytes.data(), &v4, 4);
        return address;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return std::nullopt;
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.s6_addr, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        std::memcpy(address.bytes.data(), v6.s6_addr + 12, 4);
        return address;
    }
    address.v6 = true;
    std::memcpy(address.bytes.data(), v6.s6_addr, 16);
    return address;
}

std::string PeerAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

namespace {

// Headers the engine turns into address text (full and compact names).
constexpr const char* kAddressHeaders[] = {
    "From",      "To",          "Contact", "Route",       "Record-Route",         "Refer-To", "Referred-By",
    "Diversion", "Reply-To",    "P-Preferred-Identity",   "f",          "t",      "m",        "r",
    "b",
};

bool isAddressHeader(const char* name) {
    if (!name) return false;
    for (const char* known : kAddressHeaders) {
        if (strcasecmp(name, known) == 0) return true;
    }
    return false;
}

// Whether the object's text fits the engine's address buffer.
bool fitsEngineBuffer(void* object) {
    if (!object) return true;
    char buffer[kEngineAddressLimit + 1];
    std::size_t offset = 0;
    const belle_sip_error_code error =
        belle_sip_object_marshal(BELLE_SIP_OBJECT(object), buffer, sizeof buffer, &offset);
    return error == BELLE_SIP_OK && offset < sizeof buffer;
}

bool addressesFitEngine(belle_sip_request_t* request) {
    if (!fitsEngineBuffer(belle_sip_request_get_uri(request))) return false;
    if (!fitsEngineBuffer(belle_sip_request_get_absolute_uri(request))) return false;
    belle_sip_list_t* headers = belle_sip_message_get_all_headers(BELLE_SIP_MESSAGE(request));
    bool fits = true;
    for (belle_sip_list_t* it = headers; it && fits; it = it->next) {
        auto* header = static_cast<belle_sip_header_t*>(it->data);
        if (isAddressHeader(belle_sip_header_get_name(header))) fits = fitsEngineBuffer(header);
    }
    belle_sip_list_free(headers);
    return fits;
}

}  // namespace

std::optional<PeerAddress> requestSender(belle_sip_request_t*) { return receivingPeer(); }

namespace {

bool isMethod(const char* method, const char* name) { return method && std::strcmp(method, name) == 0; }

bool servedMethod(const char* method) {
    // The engine's own switch answers an instant message (488).
    if (!method || isMethod(method, "MESSAGE")) return true;
    const std::string_view served = kServedMethods;
    const std::size_t length = std::strlen(method);
    for (std::size_t at = served.find(method); at != std::string_view::npos; at = served.find(method, at + 1)) {
        const bool starts = at == 0 || served[at - 1] == ' ';
        const bool ends = at + length == served.size() || served[at + length] == ',';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

std::optional<GuardAnswer> unservedAnswer(belle_sip_request_t* request, bool inDialog) {
    const char* method = belle_sip_request_get_method(request);
    // The PBX serves the user's presence and phone state to colleagues: the
    // engine would accept a subscription and never notify it.
    if (isMethod(method, "SUBSCRIBE")) return GuardAnswer{489, "the program serves no event package"};
    // The engine's own answer to a method it does not know lists methods the program does not serve.
    if (!servedMethod(method)) return GuardAnswer{405, "the program does not serve the method", true};
    if (inDialog) return std::nullopt;
    // Outside a call the engine would place a call to whatever the transfer names.
    if (isMethod(method, "REFER")) return GuardAnswer{403, "a transfer outside a call is not taken"};
    // A notification outside a dialog is the engine's: the voice-mail summary
    // comes unasked, and the first notification of a subscription may pass
    // the answer that makes its dialog.
    for (const char* callOnly : {"INFO", "UPDATE", "PRACK"}) {
        if (isMethod(method, callOnly)) return GuardAnswer{481, "it belongs to no call"};
    }
    return std::nullopt;
}

std::optional<GuardAnswer> ringingCallAnswer(belle_sip_request_t* request, Ringing ringing, int retrySeconds) {
    const char* method = belle_sip_request_get_method(request);
    if (ringing != Ringing::no && isMethod(method, "UPDATE")) {
        if (belle_sip_message_get_body_size(BELLE_SIP_MESSAGE(request)) == 0) {
            return GuardAnswer{200, "the call rings on as it began", false, -1, true};
        }
        // Where it rings at the far end, the callee's offer is the engine's to answer.
        if (ringing == Ringing::here) {
            return GuardAnswer{500, "it offers a session while the call's first offer is unanswered", false,
                               retrySeconds};
        }
    }
    if (ringing == Ringing::here && isMethod(method, "INVITE")) {
        return GuardAnswer{500, "the caller's first INVITE is not answered yet", false, retrySeconds};
    }
    if (ringing == Ringing::there && isMethod(method, "INVITE")) {
        return GuardAnswer{491, "it meets the program's own INVITE, not answered yet"};
    }
    // What the stack answers while the call's INVITE is under way; once a
    // second INVITE has passed, the stack no longer counts it so, and the
    // engine answered these 501 or, to a transfer's notification, declined
    // the call.
    if (ringing != Ringing::no) {
        for (const char* inCallOnly : {"INFO", "OPTIONS", "MESSAGE", "NOTIFY", "REFER"}) {
            if (isMethod(method, inCallOnly)) return GuardAnswer{491, "the call is not answered yet"};
        }
    }
    return std::nullopt;
}

std::string servedMethodList(std::string_view methods) {
    std::string served;
    while (!methods.empty()) {
        const std::size_t comma = methods.find(',');
        std::string_view method = methods.substr(0, comma);
        methods = comma == std::string_view::npos ? std::string_view() : methods.substr(comma + 1);
        while (!method.empty() && (method.front() == ' ' || method.front() == '\t')) method.remove_prefix(1);
        while (!method.empty() && (method.back() == ' ' || method.back() == '\t')) method.remove_suffix(1);
        const std::string name(method);
        if (name.empty() || name == "MESSAGE" || !servedMethod(name.c_str())) continue;
        served += (served.empty() ? "" : ", ") + name;
    }
    return served;
}

RequestVerdict judgeRequest(belle_sip_request_t* request, bool inDialog, const RegistrarCheck& fromRegistrar) {
    switch (inputRefusal(BELLE_SIP_MESSAGE(request))) {
        case InputRefusal::answer: return RequestVerdict::refusedOnInput;
        case InputRefusal::answerTooLarge: return RequestVerdict::tooLargeOnInput;
        case InputRefusal::drop: return RequestVerdict::droppedOnInput;
        case InputRefusal::none: break;
    }
    if (!addressesFitEngine(request)) return RequestVerdict::oversized;
    if (!inDialog && fromRegistrar) {
        const auto sender = requestSender(request);
        if (!sender || !fromRegistrar(*sender)) return RequestVerdict::foreignSender;
    }
    return RequestVerdict::pass;
}

// ---------------------------------------------------------------------------
// The wrapped listeners.

namespace {

struct GuardedListener {
    belle_sip_listener_callbacks_t inner{};
    void* innerContext = nullptr;
    RegistrarCheck fromRegistrar;
    belle_sip_provider_t* provider = nullptr;
};

std::mutex& guardMutex() {
    static std::mutex mutex;
    return mutex;
}
// Listener objects the factory made, for the provider that adds them.
std::map<belle_sip_listener_t*, GuardedListener*>& guardedListeners() {
    static auto* listeners = new std::map<belle_sip_listener_t*, GuardedListener*>();
    return *listeners;
}

// The engine being created on this thread (see RequestGuardBinding).
thread_local const RegistrarCheck* tBoundCheck = nullptr;
thread_local bool tGuarded = false;

// Methods named in the log; any other is a "request".
const char* knownMethod(const char* method) {
    static constexpr const char* kMethods[] = {"INVITE", "ACK",    "BYE",     "CANCEL", "OPTIONS", "REGISTER",
                                               "INFO",   "UPDATE", "PRACK",   "MESSAGE", "SUBSCRIBE", "NOTIFY",
                                               "REFER",  "PUBLISH"};
    for (const char* known : kMethods) {
        if (method && std::strcmp(method, known) == 0) return known;
    }
    return "request";
}

// One line per kind of answer and second at most: a flood of requests does
// not flood the log, and the next line of a kind says how many of it went
// unlogged (or, when none follows, logGuardLinesLeftOut). The kinds are the
// guard's few reasons and the engine's few codes; past the bound the rest
// share one.
constexpr std::size_t kAnswerLineKinds = 64;

qvlogging::LineRateLimit& answerLineLimit() {
    static auto* limit = new qvlogging::LineRateLimit(1, std::chrono::seconds(1), kAnswerLineKinds);
    return *limit;
}

// How many lines of `kind` went unlogged since its last line, when a line
// may be logged now; nothing when it is left out (it is counted).
std::optional<std::uint64_t> admitLine(std::string_view kind) {
    std::vector<qvlogging::LineRateLimit::Summary> ended;
    if (!answerLineLimit().admit(kind, qvlogging::LogLevel::info, std::chrono::system_clock::now(), ended)) {
        return std::nullopt;
    }
    return ended.empty() ? 0 : ended.front().dropped;
}

// " (<n> more since the last line)", or nothing for none.
std::string unloggedSince(std::uint64_t unlogged) {
    return unlogged ? " (" + std::to_string(unlogged) + " more since the last line)" : std::string();
}

void logRefusal(RequestVerdict verdict, const char* method, const std::optional<PeerAddress>& sender) {
    const std::optional<std::uint64_t> skipped =
        admitLine(verdict == RequestVerdict::oversized ? "refused: oversized" : "refused: foreign sender");
    if (!skipped) return;
    const std::string from = sender ? sender->text() : std::string("an unknown sender");
    const std::string more = unloggedSince(*skipped);
    if (verdict == RequestVerdict::oversized) {
        logCore(3, [&] {
            return std::string("Refused an incoming ") + method + " from " + from +
                   ": an address is too long for the engine (400)" + more;
        });
    } else {
        logCore(3, [&] {
            return std::string("Refused an incoming ") + method + " from " + from +
                   ": only the registrar may send requests outside a call (403)" + more;
        });
    }
}

// The early dialog (a call ringing here or at the far end) the stack tied
// `transaction` to; nothing for any other. Only there is it plain whose
// INVITE is under way: the stack counts a request's own transaction as its
// dialog's last as soon as it answers it with a 100.
belle_sip_dialog_t* earlyDialogOf(belle_sip_server_transaction_t* transaction) {
    belle_sip_dialog_t* dialog = belle_sip_transaction_get_dialog(BELLE_SIP_TRANSACTION(transaction));
    return dialog && belle_sip_dialog_get_state(dialog) == BELLE_SIP_DIALOG_EARLY ? dialog : nullptr;
}

// Unties `transaction` from its dialog, so that its answer leaves the dialog
// as it is: the stack's dialog takes any refusal of an INVITE or SUBSCRIBE
// in an early dialog for the refusal of the request that made it and ends
// it. The engine then dropped a call ringing here without a final answer to
// its caller, who rang on, and hung up its own ringing call once the callee
// answered. False when the stack offers no way to.
bool leaveDialogOutOf(belle_sip_server_transaction_t* transaction) {
    using SetDialog = void (*)(belle_sip_transaction_t*, belle_sip_dialog_t*);
    static const SetDialog setDialog = stacksOwnFunction<SetDialog>("belle_sip_transaction_set_dialog");
    if (!setDialog) return false;
    setDialog(BELLE_SIP_TRANSACTION(transaction), nullptr);
    return true;
}

// Set while the guard sends an answer of its own (logged where it is given).
thread_local bool tGuardAnswering = false;

void sendGuardAnswer(belle_sip_server_transaction_t* transaction, belle_sip_response_t* response) {
    tGuardAnswering = true;
    belle_sip_server_transaction_send_response(transaction, response);
    tGuardAnswering = false;
}

void refuse(GuardedListener& guard, belle_sip_request_t* request, RequestVerdict verdict) {
    const char* method = belle_sip_request_get_method(request);
    // Refusals on the raw bytes were logged when they were read.
    if (verdict == RequestVerdict::droppedOnInput) return;
    if (verdict != RequestVerdict::refusedOnInput && verdict != RequestVerdict::tooLargeOnInput)
        logRefusal(verdict, knownMethod(method), requestSender(request));
    // An ACK is never answered; without the provider there is no way to answer.
    if (!guard.provider || (method && std::strcmp(method, "ACK") == 0)) return;
    const int code = verdict == RequestVerdict::foreignSender     ? 403
                     : verdict == RequestVerdict::tooLargeOnInput ? 513
                                                                  : 400;
    // A transaction of its own absorbs retransmissions of the request and
    // the ACK of the refusal.
    belle_sip_server_transaction_t* transaction = belle_sip_provider_create_server_transaction(guard.provider, request);
    if (!transaction) return;
    if (earlyDialogOf(transaction)) leaveDialogOutOf(transaction);
    sendGuardAnswer(transaction, belle_sip_response_create_from_request(request, code));
}

// The guard's line for an answer it gives; one line a second at most for
// each reason (a flood of them does not flood the log, and one answer does
// not hide another), without the request's content.
void logGuardAnswer(const char* method, const GuardAnswer& answer) {
    // The reasons are the guard's own texts: each is its own kind.
    if (const std::optional<std::uint64_t> skipped = admitLine(std::string("answered: ") + answer.why)) {
        logCore(3, [&] {
            return std::string("Answered an incoming ") + knownMethod(method) + " with " +
                   std::to_string(answer.code) + ": " + answer.why + unloggedSince(*skipped);
        });
    }
}

// The headers `answer` asks for, added to `response` to `request`.
void addAnswerHeaders(belle_sip_response_t* response, belle_sip_request_t* request, const GuardAnswer& answer) {
    if (answer.allow) {
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                     BELLE_SIP_HEADER(belle_sip_header_allow_create(kServedMethods)));
    }
    // The request came to the program's own Contact: the answer names it again.
    if (answer.contact) addContactOfTarget(response, request);
    if (answer.retryAfter >= 0) {
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                     BELLE_SIP_HEADER(belle_sip_header_retry_after_create(answer.retryAfter)));
    }
}

// Answers a request the program does not serve.
void answerUnserved(GuardedListener& guard, belle_sip_request_t* request, const GuardAnswer& unserved) {
    logGuardAnswer(belle_sip_request_get_method(request), unserved);
    if (!guard.provider) return;
    belle_sip_server_transaction_t* transaction = belle_sip_provider_create_server_transaction(guard.provider, request);
    if (!transaction) return;
    if (unserved.code >= 300 && earlyDialogOf(transaction)) leaveDialogOutOf(transaction);
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, unserved.code);
    addAnswerHeaders(response, request, unserved);
    sendGuardAnswer(transaction, response);
}

std::mutex& ringingByeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& ringingByeHandler() {
    static auto* handler = new std::function<void(const std::string&)>();
    return *handler;
}

// The far end's BYE in a ringing call: 200, and the layer ends the call.
void answerRingingBye(GuardedListener& guard, belle_sip_request_t* request, Ringing ringing) {
    answerUnserved(guard, request,
                   GuardAnswer{200, ringing == Ringing::here ? "the caller ended the call while it rang"
                                                             : "the callee ended the call while it rang"});
    auto* header = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_call_id_t);
    const char* callId = header ? belle_sip_header_call_id_get_call_id(header) : nullptr;
    if (!callId) return;
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(ringingByeMutex());
        handler = ringingByeHandler();
    }
    if (handler) handler(callId);
}

// The Retry-After of an offer refused here: up to 10 s, chosen at random so
// that two sides refused at once do not try again at once. Never 0: the
// stack writes a Retry-After of 0 without its value.
int retryDelaySeconds() {
    thread_local std::minstd_rand pick{std::random_device{}()};
    return std::uniform_int_distribution<int>(1, 10)(pick);
}

void onRequest(void* context, const belle_sip_request_event_t* event) {
    auto* guard = static_cast<GuardedListener*>(context);
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    pointViaAtPeer(request);
    belle_sip_dialog_t* dialog = belle_sip_request_event_get_dialog(event);
    const bool inDialog = dialog != nullptr;
    const RequestVerdict verdict = judgeRequest(request, inDialog, guard->fromRegistrar);
    if (verdict != RequestVerdict::pass) {
        refuse(*guard, request, verdict);
        return;
    }
    if (const auto unserved = unservedAnswer(request, inDialog)) {
        answerUnserved(*guard, request, *unserved);
        return;
    }
    const Ringing ringing = !dialog || belle_sip_dialog_get_state(dialog) != BELLE_SIP_DIALOG_EARLY ? Ringing::no
                            : belle_sip_dialog_is_server(dialog)                                ? Ringing::here
                                                                                                : Ringing::there;
    if (const auto early = ringingCallAnswer(request, ringing, retryDelaySeconds())) {
        answerUnserved(*guard, request, *early);
        return;
    }
    if (ringing != Ringing::no && isMethod(belle_sip_request_get_method(request), "BYE")) {
        answerRingingBye(*guard, request, ringing);
        return;
    }
    if (!inDialog && std::strcmp(belle_sip_request_get_method(request), "INVITE") == 0) {
        auto* callId = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_call_id_t);
        const char* id = callId ? belle_sip_header_call_id_get_call_id(callId) : nullptr;
        if (id) noteCallOnThisConnection(id);
    }
    if (guard->inner.process_request_event) guard->inner.process_request_event(guard->innerContext, event);
}

// The other events pass unchanged.
template <auto Member, class Event>
void forward(void* context, Event event) {
    auto* guard = static_cast<GuardedListener*>(context);
    if (auto callback = guard->inner.*Member) callback(guard->innerContext, event);
}

// A response refused on its raw bytes is its stand-in: never the engine's.
void onResponse(void* context, const belle_sip_response_event_t* event) {
    if (inputRefusal(BELLE_SIP_MESSAGE(belle_sip_response_event_get_response(event))) != InputRefusal::none) return;
    forward<&belle_sip_listener_callbacks_t::process_response_event, const belle_sip_response_event_t*>(context, event);
}

std::atomic<std::uint64_t> gEndedConnections{0};

void onIoError(void* context, const belle_sip_io_error_event_t* event) {
    gEndedConnections.fetch_add(1, std::memory_order_relaxed);
    forward<&belle_sip_listener_callbacks_t::process_io_error, const belle_sip_io_error_event_t*>(context, event);
}

void onListenerDestroyed(void* context) {
    auto* guard = static_cast<GuardedListener*>(context);
    if (guard->inner.listener_destroyed) guard->inner.listener_destroyed(guard->innerContext);
    {
        std::lock_guard lock(guardMutex());
        for (auto it = guardedListeners().begin(); it != guardedListeners().end(); ++it) {
            if (it->second == guard) {
                guardedListeners().erase(it);
                break;
            }
        }
    }
    delete guard;
}

}  // namespace

void addContactOfTarget(belle_sip_response_t* response, belle_sip_request_t* request) {
    belle_sip_uri_t* target = belle_sip_request_get_uri(request);
    if (!target) return;  // a tel: or other URI names no place to reach
    auto* uri = BELLE_SIP_URI(belle_sip_object_clone(BELLE_SIP_OBJECT(target)));
    auto* address = belle_sip_header_address_create(nullptr, uri);
    belle_sip_object_ref(address);
    if (belle_sip_header_contact_t* contact = belle_sip_header_contact_create(address)) {
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response), BELLE_SIP_HEADER(contact));
    }
    belle_sip_object_unref(address);
}

void noteEngineAnswer(belle_sip_server_transaction_t* transaction, belle_sip_response_t* response) {
    if (tGuardAnswering || !transaction || !response) return;
    const int code = belle_sip_response_get_status_code(response);
    if (code < 400) return;
    belle_sip_request_t* request = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    const char* method = request ? belle_sip_request_get_method(request) : nullptr;
    if (!method || isMethod(method, "INVITE") || isMethod(method, "ACK")) return;
    // The codes are the engine's: each is its own kind.
    const std::optional<std::uint64_t> skipped = admitLine("engine answered: " + std::to_string(code));
    if (!skipped) return;
    const char* known = knownMethod(method);
    logCore(3, [&] {
        return std::string("The engine answered an incoming ") + known + " with " + std::to_string(code) +
               unloggedSince(*skipped);
    });
}

bool correctRefusalInRingingCall(belle_sip_server_transaction_t* transaction, belle_sip_response_t* response) {
    if (tGuardAnswering || !transaction || !response || belle_sip_response_get_status_code(response) != 491) return false;
    belle_sip_request_t* request = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    if (!request) return false;
    belle_sip_dialog_t* dialog = earlyDialogOf(transaction);
    if (!dialog || !leaveDialogOutOf(transaction)) return false;
    // The answer the guard gives the request when the stack lets it through.
    const Ringing ringing = belle_sip_dialog_is_server(dialog) ? Ringing::here : Ringing::there;
    std::optional<GuardAnswer> given = unservedAnswer(request, true);
    if (!given) given = ringingCallAnswer(request, ringing, retryDelaySeconds());
    if (!given || given->code == 491) return false;  // the stack's own answer stands
    const GuardAnswer& answer = *given;
    const char* method = belle_sip_request_get_method(request);
    belle_sip_response_set_status_code(response, answer.code);
    using ReasonPhrase = const char* (*)(int);
    static const ReasonPhrase phrase = stacksOwnFunction<ReasonPhrase>("belle_sip_get_well_known_reason_phrase");
    if (phrase) belle_sip_response_set_reason_phrase(response, phrase(answer.code));
    addAnswerHeaders(response, request, answer);
    logGuardAnswer(method, answer);
    return true;
}

void setRingingByeHandler(std::function<void(const std::string& callId)> handler) {
    std::lock_guard lock(ringingByeMutex());
    ringingByeHandler() = std::move(handler);
}

RequestGuardBinding::RequestGuardBinding(RegistrarCheck fromRegistrar) {
    tBoundCheck = new RegistrarCheck(std::move(fromRegistrar));
    tGuarded = false;
}

RequestGuardBinding::~RequestGuardBinding() {
    delete tBoundCheck;
    tBoundCheck = nullptr;
}

bool RequestGuardBinding::guarded() const { return tGuarded; }

void logGuardLinesLeftOut() {
    std::vector<qvlogging::LineRateLimit::Summary> ended;
    answerLineLimit().takeEnded(std::chrono::system_clock::now(), ended);
    for (const auto& summary : ended) {
        logCore(3, [&] {
            return std::to_string(summary.dropped) + " more lines of the kind \"" + summary.where +
                   "\" were not logged";
        });
    }
}

std::uint64_t endedEngineConnections() { return gEndedConnections.load(std::memory_order_relaxed); }

}  // namespace sip

extern "C" {

belle_sip_listener_t* belle_sip_listener_create_from_callbacks(const belle_sip_listener_callbacks_t* callbacks,
                                                               void* user_ctx) {
    using Factory = belle_sip_listener_t* (*)(const belle_sip_listener_callbacks_t*, void*);
    static const Factory real = sip::stacksOwnFunction<Factory>("belle_sip_listener_create_from_callbacks");
    if (!real) return nullptr;
    // Only listeners that take requests are guarded.
    if (!callbacks || !callbacks->process_request_event) return real(callbacks, user_ctx);

    auto* guard = new sip::GuardedListener();
    guard->inner = *callbacks;
    guard->innerContext = user_ctx;
    if (sip::tBoundCheck) guard->fromRegistrar = *sip::tBoundCheck;
    belle_sip_listener_callbacks_t wrapped{};
    using sip::forward;
    wrapped.process_dialog_terminated =
        &forward<&belle_sip_listener_callbacks_t::process_dialog_terminated, const belle_sip_dialog_terminated_event_t*>;
    wrapped.process_io_error = &sip::onIoError;
    wrapped.process_request_event = &sip::onRequest;
    wrapped.process_response_event = &sip::onResponse;
    wrapped.process_timeout = &forward<&belle_sip_listener_callbacks_t::process_timeout, const belle_sip_timeout_event_t*>;
    wrapped.process_transaction_terminated =
        &forward<&belle_sip_listener_callbacks_t::process_transaction_terminated,
                 const belle_sip_transaction_terminated_event_t*>;
    wrapped.process_auth_requested =
        &forward<&belle_sip_listener_callbacks_t::process_auth_requested, belle_sip_auth_event_t*>;
    wrapped.listener_destroyed = &sip::onListenerDestroyed;
    belle_sip_listener_t* listener = real(&wrapped, guard);
    if (!listener) {
        delete guard;
        return nullptr;
    }
    {
        std::lock_guard lock(sip::guardMutex());
        sip::guardedListeners()[listener] = guard;
    }
    if (sip::tBoundCheck) sip::tGuarded = true;
    return listener;
}

belle_sip_header_allow_t* belle_sip_header_allow_create(const char* methods) {
    using Create = belle_sip_header_allow_t* (*)(const char*);
    static const Create real = sip::stacksOwnFunction<Create>("belle_sip_header_allow_create");
    if (!real) return nullptr;
    return real(sip::servedMethodList(methods ? methods : "").c_str());
}

void belle_sip_provider_add_sip_listener(belle_sip_provider_t* p, belle_sip_listener_t* l) {
    using Add = void (*)(belle_sip_provider_t*, belle_sip_listener_t*);
    static const Add real = sip::stacksOwnFunction<Add>("belle_sip_provider_add_sip_listener");
    {
        std::lock_guard lock(sip::guardMutex());
        auto found = sip::guardedListeners().find(l);
        if (found != sip::guardedListeners().end()) found->second->provider = p;
    }
    if (real) real(p, l);
}

}  // extern "C"
