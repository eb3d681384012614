// Connection of the XMPP client: set-up of the gloox client, start and stop,
// the receive thread with its heartbeat, and the login callbacks.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <gloox/capabilities.h>
#include <gloox/carbons.h>
#include <gloox/connectiontcpbase.h>
#include <gloox/disco.h>
#include <gloox/forward.h>
#include <gloox/pubsubevent.h>
#include <gloox/rostermanager.h>

#include "BoundedClient.h"
#include "ClientProcessState.h"
#include "PepItemsQuery.h"
#include "SharedTrustTls.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/HeartBeatHandler.h"
#include "dazerer/Logger.h"
#include "dazerer/Omemo.h"
#include "dazerer/Xep0313Extension.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

namespace {

// Larger raw XML is refused rather than parsed.
constexpr size_t MAX_RAW_XML = 1024 * 1024;

int64_t steadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A refused certificate's faults in words, as the REST side names them.
std::string certificateFaults(int status)
{
    static const std::pair<int, const char*> kFaults[] = {
        {gloox::CertInvalid, "is not trusted"},
        {gloox::CertSignerUnknown, "is not signed by a trusted authority"},
        {gloox::CertRevoked, "was revoked"},
        {gloox::CertExpired, "has expired"},
        {gloox::CertNotActive, "is not valid yet"},
        {gloox::CertWrongPeer, "was issued for another name"},
        {gloox::CertSignerNotCa, "was signed by a certificate that is no authority"},
    };
    std::string text;
    for (const auto& [flag, words] : kFaults) {
        if ((status & flag) != 0) {
            text += (text.empty() ? "" : ", ") + std::string(words);
        }
    }
    return "TLS: the server's certificate " + (text.empty() ? std::string("was refused") : text);
}

std::string ctimeText(int time)
{
    const time_t t = time;
    char buffer[64] = {};
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr ||
        std::strftime(buffer, sizeof(buffer), "%a %b %d %H:%M:%S %Y", &parts) == 0) {
        return {};
    }
    return buffer;
}

} // namespace

void ChatMainImpl::setupClient()
{
    gloox::JID jid(jidName);
    pubSubManager.reset();
    client = std::make_unique<BoundedClient>(jid, password, StanzaLimits{}, [this](const StanzaBounds& bounds) {
        refusal_ = bounds.describe(bounds.verdict());
        LOGGER(ERROR, "XMPP: the server sent ", refusal_, ", dropping the connection");
    }, [](std::size_t replaced) {
        LOGGER(WARNING, "XMPP: the server sent ", replaced,
               " characters XML does not allow in a stanza's text; each was replaced by U+FFFD");
    }, [] { LOGGER(WARNING, "XMPP: a roster push from a sender other than the own account dropped"); },
       [](const StanzaBounds& bounds, std::size_t count) {
        LOGGER(WARNING, "XMPP: the server sent ", count, count == 1 ? " stanza" : " stanzas",
               " past the bounds (the last: ", bounds.describe(bounds.lastDropped()),
               "); dropped, the connection goes on");
    });
    clientConnected_ = false;
    if (!serverName.empty()) {
        client->setServer(serverName);
    }
    if (portNumber != 0) {
        client->setPort(portNumber);
    }
    // Never log in without an encrypted, verified stream.
    client->setTls(gloox::TLSRequired);
    auto* tls = new SharedTrustTls(client.get(), jid.server());
    tls->init();
    client->setEncryptionImpl(tls);

    client->registerConnectionListener(this);
    client->registerMessageSessionHandler(this, 0);
    // gloox opens no session for an error: a refused message from an
    // address without one comes here.
    client->registerMessageHandler(this);
    client->registerPresenceHandler(this);

    client->registerStanzaExtension(new gloox::PubSub::Event());
    client->registerStanzaExtension(new Omemo());
    client->registerStanzaExtension(new Xep0313Extension());
    client->registerStanzaExtension(new Xep0313Extension::Fin());
    client->registerStanzaExtension(new PepItemsQuery());
    client->registerStanzaExtension(new gloox::Forward());
    client->registerStanzaExtension(new gloox::Carbons());
    client->registerStanzaExtension(new gloox::Capabilities());

    client->disco()->registerDiscoHandler(this);
    client->disco()->setVersion("chat-lib", "1.0", "all");
    client->disco()->setIdentity("VelistoClient", "all", "");
    client->disco()->addFeature(OMEMO_DEVICE_LIST_NS);
    client->disco()->addFeature(OMEMO_DEVICE_LIST_NOTIFY_NS);
    client->disco()->addFeature(OMEMO_BUNDLE_NS);

    client->rosterManager()->registerRosterListener(this, false);
    // The classes' lines only: the XML areas carry the login exchange and
    // message bodies.
    client->logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAllClasses, this);
    pubSubManager = std::make_unique<gloox::PubSub::Manager>(client.get());
    messageSession = nullptr;
    messageEventFilter = nullptr;
    chatStateFilter = nullptr;
}

void ChatMainImpl::applyTrust()
{
    // A disconnect drops the TLS layer's CA list: set it before every
    // connect. gloox hands the client's list to the TLS layer on connect.
    client->setCACerts({caFile_});
    if (auto* tls = client->encryptionImpl(); tls != nullptr) {
        tls->setCACerts({caFile_});
    }
}

int ChatMainImpl::startClient()
{
    auto& ps = processState();
    LOGGER(INFO, "startClient", " -->");
    if (ps.clientThreadRunning) {
        LOGGER(WARNING, "startClient",
               " Client thread already active. startClient() called without calling stopClient()?");
        return XMPP_START_CLIENT_WRONG;
    }
    if (jidName.empty() || password.empty()) {
        return XMPP_NO_JID_NAME;
    }
    {
        std::lock_guard<std::mutex> lock(connectFailureLock_);
        connectFailure_.clear();
    }
    {
        GlooxGuard gloox(glooxLock_);
        setupClient();
    }
    {
        std::lock_guard<std::mutex> lock(ps.waitThread);
        startOutcomeReady_ = false;
    }
    setConnectState(CONNECTING);

    int outcome = XMPP_CONNECTION_FAILED;
    if (checkStartRunThread()) {
        std::unique_lock<std::mutex> lock(ps.waitThread);
        const auto deadline = std::chrono::steady_clock::now() + requests_.requestTimeout();
        if (ps.waitThreadRun.wait_until(lock, deadline, [this] { return startOutcomeReady_; })) {
            outcome = startOutcome_;
        } else {
            LOGGER(ERROR, "startClient", " <-- no login outcome in time");
        }
    }
    // waitThread is released here: the carbons request takes the gloox lock,
    // which the receive thread holds while it reports an outcome.
    if (outcome == SUCCESS && !enableCarbonCopy()) {
        outcome = XMPP_NO_CARBON_COPY;
    }
    if (outcome != SUCCESS) {
        setConnectState(DONT_CONNECT);
        ps.connectStateCondition.notify_all();
    }
    LOGGER(INFO, "startClient", " <-- ", outcome);
    return outcome;
}

std::string ChatMainImpl::connectFailure()
{
    std::lock_guard<std::mutex> lock(connectFailureLock_);
    return connectFailure_;
}

bool ChatMainImpl::checkStartRunThread()
{
    auto& ps = processState();
    if (ps.clientThreadRunning) {
        return true;
    }
    std::unique_lock<std::mutex> lock(ps.threadLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        LOGGER(ERROR, "checkStartRunThread",
               " XMPP: Cannot get thread lock - previous join failed? Not starting a new receiver thread");
        createAndSendHealthStatus(HEALTH_CODE_XMPP_CONNECT_DONE, GENERIC_ERROR, "XMPP: Cannot create receiver thread.");
        return false;
    }
    if (!ps.clientThreadRunning) {
        if (ps.clientThread.joinable()) {
            ps.clientThread.join();
        }
        ps.clientThread = std::thread(clientFunction, this);
        ps.clientThreadRunning = true;
    }
    return true;
}

void ChatMainImpl::stopClient(bool join)
{
    auto& ps = processState();
    LOGGER(INFO, "stopClient", " -->");
    std::lock_guard<std::mutex> lock(ps.threadLock);
    if (!ps.clientThreadRunning) {
        LOGGER(INFO, "stopClient", " <--, client thread not running");
        return;
    }
    setConnectState(DONT_CONNECT);
    ps.connectStateCondition.notify_all();
    requests_.abortPendingInProgressItems();
    if (join) {
        ps.clientThreadRunning = false;
        if (ps.clientThread.joinable()) {
            ps.clientThread.join();
            LOGGER(INFO, "XMPP: receive thread join done.");
        } else {
            LOGGER(INFO, "XMPP: receive thread not joinable, fall thru.");
        }
    }
}

void ChatMainImpl::disconnectClient()
{
    auto& ps = processState();
    LOGGER(INFO, "disconnectClient", " -->, state: ", ps.connectState.load());
    {
        std::lock_guard<std::mutex> lock(ps.connectStateLock);
        const int state = ps.connectState.load();
        if (state == DONT_CONNECT || state == DISCONNECTED) {
            return;
        }
        ps.disconnectRequestInProgress = true;
        ps.connectState = DISCONNECTED;
    }
    wakeReceiver();
    ps.connectStateCondition.notify_all();
    requests_.abortPendingInProgressItems();
    LOGGER(INFO, "disconnectClient", " <--, state: ", ps.connectState.load());
}

void ChatMainImpl::reConnectClient()
{
    auto& ps = processState();
    LOGGER(INFO, "reConnectClient", " -->, state: ", ps.connectState.load());
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(ps.connectStateLock);
        const int state = ps.connectState.load();
        if (state == DONT_CONNECT) {
            return;
        }
        connected = state == CONNECTED;
        if (!connected) {
            ps.connectState = CONNECTING;
        }
    }
    if (connected) {
        // Asked after a network change, or by a retry: whether the open
        // connection still reaches the server is answered by a ping, not
        // left to the caller's time-out (the connection was then dropped
        // however well it worked) nor to the heartbeat minutes later.
        connectionCheck_.ask();
        wakeReceiver();
        LOGGER(INFO, "reConnectClient", " <-- connected: checking the connection");
        return;
    }
    wakeReceiver();
    ps.connectStateCondition.notify_all();
    LOGGER(INFO, "reConnectClient", " <-- state: ", ps.connectState.load());
}

bool ChatMainImpl::configureHeartbeatMonitor(int receiveTimeoutMs, int beatSeconds, int missedBeats)
{
    if (receiveTimeoutMs < 100 || beatSeconds < 1 || missedBeats < 2) {
        return false;
    }
    auto& ps = processState();
    ps.receiveTimeoutMs = receiveTimeoutMs;
    ps.sendBeatEverySeconds = beatSeconds;
    ps.missedHeartBeats = missedBeats;
    // The receive thread sleeps until the heartbeat is due by the old
    // settings: it counts anew.
    wakeReceiver();
    return true;
}

std::tuple<int, int, int> ChatMainImpl::getHeartbeatMonitorConfig()
{
    auto& ps = processState();
    return {ps.receiveTimeoutMs.load(), ps.sendBeatEverySeconds.load(), ps.missedHeartBeats.load()};
}

int ChatMainImpl::processReceivedRawXml(const std::string& xml)
{
    LOGGER(INFO, "processReceivedRawXml", " -->");
    if (xml.size() > MAX_RAW_XML) {
        LOGGER(ERROR, "processReceivedRawXml", " <-- too large: ", xml.size());
        return ILLEGAL_ARGUMENT;
    }
    GlooxGuard gloox(glooxLock_);
    if (!client) {
        LOGGER(WARNING, "processReceivedRawXml", " <-- no client");
        return NOT_INITIALIZED;
    }
    client->handleDecompressedData(xml);
    return SUCCESS;
}

void ChatMainImpl::reportStartOutcome(int outcome)
{
    auto& ps = processState();
    {
        std::lock_guard<std::mutex> lock(ps.waitThread);
        if (startOutcomeReady_) {
            return;
        }
        startOutcome_ = outcome;
        startOutcomeReady_ = true;
    }
    ps.waitThreadRun.notify_all();
}

void ChatMainImpl::clientFunction(ChatMainImpl* self)
{
    auto& ps = processState();
    self->receiveThreadId = std::this_thread::get_id();
    HeartBeatHandler heartBeat(steadySeconds);
    while (ps.connectState != DONT_CONNECT) {
        {
            std::unique_lock<std::mutex> lock(ps.connectStateLock);
            ps.connectStateCondition.wait(lock, [&] { return ps.connectState != DISCONNECTED; });
        }
        if (ps.connectState == DONT_CONNECT) {
            break;
        }
        self->serveConnection(heartBeat);
        self->requests_.abortPendingInProgressItems();
    }
    {
        GlooxGuard gloox(self->glooxLock_);
        self->pubSubManager.reset();
        self->client.reset();
        self->messageSession = nullptr;
        self->messageEventFilter = nullptr;
        self->chatStateFilter = nullptr;
    }
    // A stop that came before any outcome releases a waiting start.
    self->reportStartOutcome(XMPP_DISCONNECTED);
    self->receiveThreadId = std::thread::id();
    LOGGER(DEBUGGING, "clientFunction", " <--");
}

bool ChatMainImpl::waitForData(int waitMs)
{
    int socket = -1;
    {
        GlooxGuard gloox(glooxLock_);
        if (auto* tcp = dynamic_cast<gloox::ConnectionTCPBase*>(client->connectionImpl()); tcp != nullptr) {
            socket = tcp->socket();
        }
    }
    if (socket < 0) {
        return false;
    }
    if (socket != noDelaySocket_) {
        // Stanzas are small writes that wait for no answer: with Nagle's
        // algorithm a request written after a message waited for the
        // server's delayed acknowledgement (40 ms per round trip, every
        // prepared message paid it for its device-list read).
        const int on = 1;
        if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
            LOGGER(WARNING, "waitForData", " cannot set TCP_NODELAY: ", errno);
        }
        noDelaySocket_ = socket;
    }
    // Wait without the gloox lock, so senders never wait for a receive time-out.
    auto& ps = processState();
    pollfd fds[2] = {{socket, POLLIN, 0}, {ps.receiverWake, POLLIN, 0}};
    if (::poll(fds, ps.receiverWake >= 0 ? 2 : 1, waitMs) <= 0) {
        return false;
    }
    if (fds[0].revents != 0) {
        return true;
    }
    std::uint64_t count = 0;
    while (::read(ps.receiverWake, &count, sizeof count) > 0) {
    }
    if (ps.connectState == DONT_CONNECT || connectionCheck_.asked()) {
        return false;
    }
    // Another state change is taken up one receive time-out later, as when
    // the loop turned at every time-out: a disconnect followed by a
    // reconnect within that time keeps the open connection.
    pollfd data{socket, POLLIN, 0};
    return ::poll(&data, 1, ps.receiveTimeoutMs.load()) > 0;
}

int ChatMainImpl::receiveWaitMs(const HeartBeatHandler& heartBeat)
{
    // The loop has nothing to do but receive until the next heartbeat is
    // due: it sleeps until then (or until data or a state change comes).
    auto& ps = processState();
    const int turn = ps.receiveTimeoutMs.load();
    if (ps.connectState != CONNECTED || ps.receiverWake < 0 || connectionCheck_.inFlight()) {
        return turn;
    }
    const int64_t dueMs = heartBeat.secondsUntilDue(ps.sendBeatEverySeconds, ps.missedHeartBeats) * 1000;
    return static_cast<int>(std::clamp<int64_t>(dueMs, turn, std::max<int64_t>(turn, 3600 * 1000)));
}

void ChatMainImpl::serveConnection(HeartBeatHandler& heartBeat)
{
    auto& ps = processState();
    heartBeat.newConnection();
    heartbeatFailed_ = false;
    refusal_.clear();
    {
        std::lock_guard<std::mutex> lock(connectFailureLock_);
        connectFailure_.clear();
    }
    noDelaySocket_ = -1;
    connectionCheck_.newConnection();
    bool started = false;
    {
        GlooxGuard gloox(glooxLock_);
        // gloox keeps in its parser what a dropped connection cut off, and
        // the stanza bounds follow that parser: each connection gets a
        // client of its own.
        if (clientConnected_) {
            setupClient();
        }
        clientConnected_ = true;
        applyTrust();
        started = client->connect(false);
    }
    if (!started) {
        LOGGER(DEBUGGING, "clientFunction", " connect failed, state: ", ps.connectState.load());
        setConnectStateUnlessStopped(DISCONNECTED);
        connectResult = XMPP_CONNECTION_FAILED;
        reportStartOutcome(XMPP_CONNECTION_FAILED);
        return;
    }
    connectResult = SUCCESS;
    gloox::ConnectionError received = gloox::ConnNoError;
    auto active = [&ps] {
        const int state = ps.connectState;
        return state == CONNECTING || state == CONNECTED;
    };
    // Whether the loop ended because the state asked it to (a disconnect,
    // a stop, the heartbeat), decided here and not after the socket is
    // closed: a reconnect asked for right after the close must neither turn
    // the requested disconnect into an unexpected one nor be undone by it.
    bool stoppedByState = false;
    bool checkUnanswered = false;
    while (received == gloox::ConnNoError) {
        if (!active()) {
            stoppedByState = true;
            break;
        }
        waitForData(receiveWaitMs(heartBeat));
        {
            GlooxGuard gloox(glooxLock_);
            received = client->recv(0);
        }
        if (ps.disconnectRequestInProgress && ps.connectState == CONNECTING) {
            // disconnectClient and reConnectClient came before the loop saw
            // the disconnect: the connection is still open.
            if (compareAndSetConnectState(CONNECTING, CONNECTED)) {
                ps.disconnectRequestInProgress = false;
                createAndSendHealthStatus(HEALTH_CODE_XMPP_CONNECT_DONE, 0, "XMPP: server connected (fast).");
            }
        }
        if (ps.connectState == CONNECTED) {
            heartBeatStep(heartBeat);
            if (ps.connectState == CONNECTED && !connectionCheckStep()) {
                checkUnanswered = true;
                break;
            }
        }
    }
    if (checkUnanswered) {
        {
            std::lock_guard<std::mutex> lock(connectFailureLock_);
            connectFailure_ = "the connection did not answer its check";
        }
        endConnection(received, false);
        // The request that asked for the check asked for a connection: the
        // next one starts now, unless a stop or disconnect came meanwhile.
        compareAndSetConnectState(DISCONNECTED, CONNECTING);
        return;
    }
    // A receive error that meets a requested disconnect counts as the request.
    endConnection(received, stoppedByState || !active());
}

bool ChatMainImpl::connectionCheckStep()
{
    switch (connectionCheck_.step()) {
    case ConnectionCheck::Verdict::SendPing: {
        GlooxGuard gloox(glooxLock_);
        client->xmppPing(gloox::JID(getJidName()), &connectionCheck_);
        return true;
    }
    case ConnectionCheck::Verdict::Alive:
        createAndSendHealthStatus(HEALTH_CODE_XMPP_CONNECT_DONE, 0, "XMPP: server connected (checked).");
        return true;
    case ConnectionCheck::Verdict::Gone:
        LOGGER(WARNING, "XMPP: the connection did not answer its check within ", kConnectionCheckLimitMs,
               " ms: connecting anew");
        return false;
    case ConnectionCheck::Verdict::None:
        break;
    }
    return true;
}

void ChatMainImpl::heartBeatStep(HeartBeatHandler& heartBeat)
{
    auto& ps = processState();
    switch (heartBeat.step(ps.sendBeatEverySeconds, ps.missedHeartBeats)) {
    case HeartBeatHandler::Action::SendPing: {
        GlooxGuard gloox(glooxLock_);
        client->xmppPing(gloox::JID(getJidName()), &heartBeat);
        break;
    }
    case HeartBeatHandler::Action::Failed:
        setConnectStateUnlessStopped(DISCONNECTED);
        heartbeatFailed_ = true;
        createAndSendHealthStatus(HEALTH_CODE_XMPP_HEARTBEAT, GENERIC_ERROR,
                                  "XMPP server heartbeat failure, server disconnected.");
        break;
    case HeartBeatHandler::Action::None:
        break;
    }
}

void ChatMainImpl::endConnection(int receiveResult, bool stoppedByState)
{
    auto& ps = processState();
    {
        GlooxGuard gloox(glooxLock_);
        client->disconnect();
    }
    ps.disconnectRequestInProgress = false;
    connectResult = XMPP_DISCONNECTED;
    {
        std::lock_guard<std::mutex> guard(globalStatusLock_);
        globalStatusData->status = -1;
    }
    reportStartOutcome(XMPP_DISCONNECTED);
    const int state = ps.connectState;
    if (stoppedByState) {
        // The state stays as it is now: DISCONNECTED waits, a reconnect
        // asked for meanwhile (CONNECTING) is served by the next connection.
        if (!heartbeatFailed_) {
            LOGGER(DEBUGGING, "XMPP: receive loop normal exit, code:", receiveResult, ", state: ", state);
            createAndSendHealthStatus(HEALTH_CODE_XMPP_DISCONNECT_DONE, 0, "XMPP: Requested disconnect done.");
        }
        return;
    }
    // DISCONNECTED before the report: a reconnect the application asks for
    // on hearing it must find the state it can leave.
    setConnectStateUnlessStopped(DISCONNECTED);
    if (!heartbeatFailed_) {
        // The application logs the report: a refusal is named there, and
        // so is a refused certificate.
        std::string reason = "XMPP: Unexpected disconnect.";
        if (!refusal_.empty()) {
            reason = "XMPP: Unexpected disconnect: the server sent " + refusal_ + ", the connection was dropped.";
        } else if (const std::string failure = connectFailure(); !failure.empty()) {
            reason = "XMPP: Unexpected disconnect: " + failure + ".";
        }
        createAndSendHealthStatus(HEALTH_CODE_XMPP_DISCONNECTED, GENERIC_ERROR, reason,
                                  "code: " + std::to_string(receiveResult), "state: " + std::to_string(state));
    }
}

void ChatMainImpl::onConnect()
{
    LOGGER(DEBUGGING, "onConnect", " connected");
    compareAndSetConnectState(CONNECTING, CONNECTED);
    reportStartOutcome(SUCCESS);
    createAndSendHealthStatus(HEALTH_CODE_XMPP_CONNECT_DONE, 0, "XMPP: server connected.");
}

void ChatMainImpl::onDisconnect(gloox::ConnectionError e)
{
    const int state = processState().connectState;
    LOGGER(DEBUGGING, "onDisconnect", " Client disconnected, code: ", e, ", connect state: ", state);
    if (state != CONNECTING && state != CONNECTED) {
        return;
    }
    if (e == gloox::ConnAuthenticationFailed) {
        LOGGER(ERROR, "Auth failed. reason: ", client ? client->authError() : gloox::AuthErrorUndefined);
        connectResult = XMPP_AUTH_FAILED;
        createAndSendHealthStatus(HEALTH_CODE_XMPP_AUTH_FAILED, GENERIC_ERROR, "XMPP: authentication failed.");
        reportStartOutcome(XMPP_AUTH_FAILED);
        return;
    }
    LOGGER(ERROR, "Unexpected onDisconnect, code: ", e, "connect state: ", state);
    connectResult = XMPP_CONNECTION_FAILED;
    reportStartOutcome(XMPP_CONNECTION_FAILED);
}

bool ChatMainImpl::onTLSConnect(const gloox::CertInfo& info)
{
    LOGGER(DEBUGGING, "onTLSConnect", " status: ", info.status, ", issuer: ", info.issuer, ", peer: ", info.server,
           ", protocol: ", info.protocol, ", mac: ", info.mac, ", cipher: ", info.cipher,
           ", compression: ", info.compression, ", from: ", ctimeText(info.date_from),
           ", to: ", ctimeText(info.date_to));
    // Only a certificate without any problem: chain, validity and name.
    if (info.status != gloox::CertOk) {
        const std::string faults = certificateFaults(info.status);
        LOGGER(ERROR, "onTLSConnect", " <-- ", faults);
        std::lock_guard<std::mutex> lock(connectFailureLock_);
        connectFailure_ = faults;
        return false;
    }
    return true;
}

} // namespace duzi
