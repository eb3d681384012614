#pragma once
// The guard in front of the engine's request handler. Every request the
// engine's SIP stack receives passes it before the engine makes anything of
// it (a call, a subscription, a message):
//  - a request with an address (request line, From, To, Contact, routes,
//    transfer and identity headers) that does not fit the engine's own
//    address buffer is answered 400 and never reaches the engine: the engine
//    cuts such an address, cannot read it back and then crashes on the
//    missing address;
//  - a request outside a dialog from a sender that is not the registrar of
//    one of the engine's accounts is answered 403 and never reaches it;
//  - a request the program does not serve (see unservedAnswer) gets its
//    final answer from the guard, before the engine routes it to a part
//    the program keeps switched off;
//  - no refusal inside a ringing call ends the call (the guard's own, and
//    the stack's through correctRefusalInRingingCall);
//  - a request refused on its raw bytes is answered 400 or dropped, and a
//    response so refused is dropped (ChannelInput.h);
//  - an ACK that would be refused is dropped (an ACK gets no answer).
// The engine offers no setting or hook for this: the guard wraps the request
// callback the engine hands to its SIP stack's listener factory, a public
// function of the stack that this program provides in front of the stack's
// own (see RequestGuard.cpp). Runs on the SIP worker thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _belle_sip_request belle_sip_request_t;
typedef struct _belle_sip_response belle_sip_response_t;
typedef struct belle_sip_server_transaction belle_sip_server_transaction_t;

namespace sip {

// An IPv4 or IPv6 address (an IPv4-mapped IPv6 address counts as IPv4).
struct PeerAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};

    // Numeric text only, never a name; nothing for anything else.
    static std::optional<PeerAddress> parse(const std::string& text);
    std::string text() const;
    friend bool operator==(const PeerAddress&, const PeerAddress&) = default;
    friend auto operator<=>(const PeerAddress&, const PeerAddress&) = default;
};

enum class RequestVerdict {
    pass,
    oversized,       // 400: an address does not fit the engine's buffer
    foreignSender,   // 403: outside a dialog, not from a registrar
    refusedOnInput,  // 400: refused on its raw bytes (logged there)
    tooLargeOnInput, // 513: larger than a SIP message (logged where it was read)
    droppedOnInput,  // no answer: refused on its raw bytes, none can be formed
};

// Whether `sender` is a registrar of the engine's accounts.
using RegistrarCheck = std::function<bool(const PeerAddress& sender)>;

// The longest address text (header name and value, or the request line's
// URI) the engine can hold: its buffer is 1 KiB with the closing zero.
inline constexpr std::size_t kEngineAddressLimit = 1023;

// The sender of a received request: the far end of the connection it came
// on (for a datagram, its source), never an address the message names: a
// sender writes its Via and any "received" in it. Nothing outside the
// stack's read of a connection (see ChannelInput.h).
std::optional<PeerAddress> requestSender(belle_sip_request_t* request);

// The verdict for a received request; `inDialog` when the stack matched it
// to a dialog. Without a registrar check only the sizes are judged.
RequestVerdict judgeRequest(belle_sip_request_t* request, bool inDialog, const RegistrarCheck& fromRegistrar);

// A final answer the guard gives in the engine's place. To a request the
// program does not serve: the engine would accept a subscription and never
// notify it, place a call to what a transfer outside any call names, answer
// a method it does not know with a list of methods the program does not
// serve, or take requests that only mean something inside a call. And to a
// request inside a call that still rings, which the engine would take for
// the call's end (see ringingCallAnswer), its 200s included. `allow`: a
// 405, which lists the methods served. An instant message is the engine's
// own to refuse (its switch).
struct GuardAnswer {
    int code = 0;
    const char* why = "";
    bool allow = false;
    int retryAfter = -1;  // seconds for a Retry-After header; none below 0
    bool contact = false; // names the request's target as the Contact (a target refresh's 2xx)
};

// Where a call rings whose early dialog a request belongs to.
enum class Ringing {
    no,     // no early dialog
    here,   // the program received its INVITE
    there,  // the program sent its INVITE
};

// The answer to a request inside a ringing call that the guard gives. An
// UPDATE, as a PBX sends one to say who is calling (or answering) now: the
// engine takes any UPDATE in a call ringing here for the start of a new
// offer of its own; it answers one without an offer with a session
// description, then sends the call's 200 as an offer and hangs up at the
// caller's ACK, which carries no answer (the caller's offer was in its
// INVITE); one with an offer it leaves unanswered. Where the call rings at
// the far end, it answers one without an offer with an offer of its own,
// which an answer to an UPDATE must not carry. The guard answers 200
// without a body to one without an offer (nothing of the session changes
// before the call is answered), and, where the call rings here, 500 with a
// Retry-After of `retrySeconds` to one with an offer, as the offer-answer
// rules have it (the caller's first offer is still unanswered). An INVITE
// in a ringing call (which a caller must not send): 500 with a Retry-After
// where it rings here, 491 where it rings there (the two sides' offers
// crossed); the engine answered it 501, which ended the call. A request
// that means something inside an answered call only (INFO, OPTIONS,
// MESSAGE, NOTIFY, REFER): 491, as the stack answers it while the call's
// INVITE is under way. Nothing for anything else.
std::optional<GuardAnswer> ringingCallAnswer(belle_sip_request_t* request, Ringing ringing, int retrySeconds);

// Told (on the SIP worker) the Call-ID of a call whose far end ended it with
// a BYE while it rang: SIP lets a caller end an early dialog so, and the
// engine answered such a BYE 501 and rang on until the caller's proxy gave
// up; a callee must not, but one that does has gone, and the program's own
// call rang on as well. The guard answers the BYE 200 and the layer ends the
// call: as a CANCEL would where it rang here (487 to its INVITE), with a
// CANCEL of its INVITE where it rang at the far end. One handler for the
// process; a new one replaces the last.
void setRingingByeHandler(std::function<void(const std::string& callId)> handler);

// Adds to `response` a Contact naming `request`'s Request-URI, when it is a
// SIP URI: a request that reached the program's own address, whose answer
// makes or refreshes a dialog, names that address again.
void addContactOfTarget(belle_sip_response_t* response, belle_sip_request_t* request);

// Logs an answer the engine refuses a request with (400 and above, outside
// the answers to INVITEs, which end a call and are the call's to log): the
// engine refuses some requests on its own (a MESSAGE 488, a BYE or NOTIFY
// that belongs to nothing 481, a request inside a ringing call 491) and
// logs nothing of ours. One line a second for each answer code. The stack's
// answer send (AnswerSend.cpp) passes each answer here; the guard's own
// answers are logged where it gives them.
void noteEngineAnswer(belle_sip_server_transaction_t* transaction, belle_sip_response_t* response);

// Corrects the stack's refusal of a request inside a ringing call (an early
// dialog, ringing here or at the far end). The stack answers every request
// that meets a transaction under way 491, which tells the far end that its
// request crossed one of the program's own, and its dialog took that
// refusal of an INVITE or SUBSCRIBE for the refusal of the INVITE that made
// the dialog and ended it: the engine dropped a call ringing here without a
// final answer to its caller, who rang on, and hung up its own ringing call
// once the callee answered. The refusal now leaves the dialog as it was, and
// is the answer the guard gives the request when the stack lets it through
// (see unservedAnswer and ringingCallAnswer): a second INVITE from a caller
// gets 500 with a Retry-After, a request the program does not serve the
// answer it gets anywhere. Any other answer is left as it is. The answer
// send passes each answer here; logged as the guard's own answers are.
// Whether the answer was changed (it is then the guard's).
bool correctRefusalInRingingCall(belle_sip_server_transaction_t* transaction, belle_sip_response_t* response);

// The methods the program serves, as a 405 lists them.
inline constexpr const char* kServedMethods = "INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, INFO, PRACK, UPDATE";

// Nothing for a request the engine may take; `inDialog` as for judgeRequest.
std::optional<GuardAnswer> unservedAnswer(belle_sip_request_t* request, bool inDialog);

// An Allow header's list of methods (comma-separated) without those the
// program does not serve. The engine's own Allow headers (in its answers to
// OPTIONS and INVITE, say) name instant messages and subscriptions: the
// stack's function that makes them is defined in front of the stack's own
// (RequestGuard.cpp) and keeps only what this gives.
std::string servedMethodList(std::string_view methods);

// The guard logs one line per kind of answer and second; a burst's lines
// left out are counted by the next line of their kind. When none follows,
// this logs their count once their second is over, a line per kind. Called
// at the worker's steps.
void logGuardLinesLeftOut();

// How many of the engines' connections have ended so far in the process
// (the stack reports each end to the guarded listener).
std::uint64_t endedEngineConnections();

// The registrar check for the engine created on this thread while the
// binding lives. The engine's stack is made while its core is created:
// wrap the core's creation in a binding. `guarded()` tells afterwards
// whether the engine's request handler was wrapped.
class RequestGuardBinding {
public:
    explicit RequestGuardBinding(RegistrarCheck fromRegistrar);
    ~RequestGuardBinding();
    RequestGuardBinding(const RequestGuardBinding&) = delete;
    RequestGuardBinding& operator=(const RequestGuardBinding&) = delete;
    bool guarded() const;
};

}  // namespace sip
