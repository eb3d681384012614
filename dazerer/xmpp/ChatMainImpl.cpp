/*
 * Keeps the connection state that the whole process shares, with the basic settings and checks of
 * the client. State changes go through the setters here, which take connectStateLock; readers load
 * the atomic without it. wakeReceiver signals an eventfd after a plain state change. Requests that
 * wait for an answer pass usable first, and their failures go to the transport as health status
 * JSON. The name functions at the end turn gloox enum numbers into text for logs and reports.
 */
#include "dazerer/ChatMainImpl.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <gloox/jid.h>
#include <nlohmann/json.hpp>

#include "ClientProcessState.h"
#include "dazerer/Logger.h"
#include "dazerer/Transport.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

// The object is created once, on first use, and never deleted, so threads still running at process
// exit can use it. C++ makes the initialisation of the local static safe against concurrent first
// calls.
ClientProcessState& processState()
{
    static auto* state = [] {
        auto* s = new ClientProcessState();
        s->receiverWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return s;
    }();
    return *state;
}

void wakeReceiver()
{
    const int fd = processState().receiverWake;
    if (fd >= 0) {
        // An eventfd takes an eight-byte integer and adds it to its counter, so three wakes before
        // one read merge into a single wake. A write that would block means the counter is already
        // non-zero, which is why its result can be ignored.
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
}

// Sets the state unconditionally, replacing DONT_CONNECT too, and wakes the receiver only after
// the lock is released.
int setConnectState(int state)
{
    auto& ps = processState();
    int previous = 0;
    {
        // The exchange is atomic by itself. The lock keeps it from falling between the load and
        // the store of setConnectStateUnlessStopped, which would then overwrite a stop.
        std::lock_guard<std::mutex> lock(ps.connectStateLock);
        previous = ps.connectState.exchange(state);
    }
    wakeReceiver();
    return previous;
}

// A returned DONT_CONNECT tells the caller that nothing was changed. Unlike setConnectState this
// does not wake the receiver.
int setConnectStateUnlessStopped(int state)
{
    auto& ps = processState();
    std::lock_guard<std::mutex> lock(ps.connectStateLock);
    const int previous = ps.connectState.load();
    if (previous != ChatMain::DONT_CONNECT) {
        ps.connectState = state;
    }
    return previous;
}

ChatMainImpl::ChatMainImpl(Transport* transport)
    : failureText(XMPP_FUNCTION_FAILURE),
      transport(transport),
      requests_([] { return processState().connectState.load() == CONNECTED; }),
      globalStatusData(std::make_unique<GlobalStatusData_>())
{
    // The timeout belongs to the process state, so constructing a client resets it for the whole
    // process.
    processState().receiveTimeoutMs = DEFAULT_RECEIVE_TIMEOUT;
}

ChatMainImpl::~ChatMainImpl() = default;

void ChatMainImpl::setJidName(const std::string& jid, const std::string& pw)
{
    jidName = jid;
    password = pw;
}

std::string ChatMainImpl::getJidName()
{
    return jidName;
}

void ChatMainImpl::setServerName(const std::string& server)
{
    serverName = server;
}

void ChatMainImpl::setPortNumber(int port)
{
    portNumber = port;
}

void ChatMainImpl::setTrustedCaFile(const std::string& caFile)
{
    caFile_ = caFile.empty() ? std::string(SYSTEM_CA_FILE) : caFile;
}

int ChatMainImpl::getServerConnectionState()
{
    return processState().connectState.load();
}

void ChatMainImpl::createAndSendHealthStatus(int code, int subCode, const std::string& reason,
                                             const std::string& error, const std::string& type)
{
    if (transport == nullptr) {
        return;
    }
    nlohmann::json health;
    Utilities::createHealthStatus(code, subCode, reason, error, type, health);
    // The replace handler matters: by default dump throws on invalid UTF-8, and reason or error
    // may hold foreign text.
    transport->notify(health.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
}

void ChatMainImpl::notifyTransport(const std::string& json)
{
    if (transport != nullptr) {
        transport->notify(json, false);
    }
}

bool ChatMainImpl::onReceiveThread() const
{
    return std::this_thread::get_id() == receiveThreadId;
}

// Gate for calls that wait for an answer. The receive thread delivers the answers, so a wait on it
// would wait for itself. A null jid skips the address check; the state can still change after the
// test.
bool ChatMainImpl::usable(const char* operation, const gloox::JID* jid)
{
    if (onReceiveThread() || (jid != nullptr && !*jid) || getServerConnectionState() != CONNECTED) {
        LOGGER(WARNING, operation, failureText);
        return false;
    }
    return true;
}

// The table follows the order of gloox::StanzaError: 1 gives "StanzaErrorConflict", while -1 and
// 25 fall outside the 25 names.
std::string getStanzaErrorName(int error)
{
    static const char* const names[] = {
        "StanzaErrorBadRequest", "StanzaErrorConflict", "StanzaErrorFeatureNotImplemented",
        "StanzaErrorForbidden", "StanzaErrorGone", "StanzaErrorInternalServerError", "StanzaErrorItemNotFound",
        "StanzaErrorJidMalformed", "StanzaErrorNotAcceptable", "StanzaErrorNotAllowed",
        "StanzaErrorNotAuthorized", "StanzaErrorNotModified", "StanzaErrorPaymentRequired",
        "StanzaErrorRecipientUnavailable", "StanzaErrorRedirect", "StanzaErrorRegistrationRequired",
        "StanzaErrorRemoteServerNotFound", "StanzaErrorRemoteServerTimeout", "StanzaErrorResourceConstraint",
        "StanzaErrorServiceUnavailable", "StanzaErrorSubscriptionRequired", "StanzaErrorUndefinedCondition",
        "StanzaErrorUnexpectedRequest", "StanzaErrorUnknownSender", "StanzaErrorUndefined"};
    if (error < 0 || error >= static_cast<int>(std::size(names))) {
        return "Unknown Stanza error number.";
    }
    return names[error];
}

std::string getStanzaErrorTypeName(int type)
{
    static const char* const names[] = {"StanzaErrorTypeAuth",     "StanzaErrorTypeCancel",
                                        "StanzaErrorTypeContinue", "StanzaErrorTypeModify",
                                        "StanzaErrorTypeWait",     "StanzaErrorTypeUndefined"};
    if (type < 0 || type >= static_cast<int>(std::size(names))) {
        return "Unknown stanza error type";
    }
    return names[type];
}

std::string iqTypeString(int type)
{
    static const char* const names[] = {"get", "set", "result", "error"};
    if (type < 0 || type >= static_cast<int>(std::size(names))) {
        return "invalid";
    }
    return names[type];
}

// Indexed by the gloox presence type: 4 gives "xa", 8 an empty string. The mixed case belongs to
// the returned values.
std::string showString(int presenceType)
{
    static const char* const names[] = {"available", "chat",        "away",  "dnd",
                                        "xa",        "Unavailable", "Probe", "Error"};
    if (presenceType < 0 || presenceType >= static_cast<int>(std::size(names))) {
        return {};
    }
    return names[presenceType];
}

} // namespace duzi

namespace duzi {

// Changes the state only if it still equals expected. That parameter is a copy, so a caller whose
// attempt failed does not learn the actual state from it.
bool compareAndSetConnectState(int expected, int desired)
{
    auto& ps = processState();
    std::lock_guard<std::mutex> lock(ps.connectStateLock);
    return ps.connectState.compare_exchange_strong(expected, desired);
}

} // namespace duzi
