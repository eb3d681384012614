#pragma once
// The XMPP client on gloox. One working client per process: the connection
// state, the receive thread and the heartbeat settings are process-wide.
//
// Security: the stream must be encrypted (STARTTLS required) and the
// server's certificate must verify against the trusted CA list for the JID's
// domain, or nothing is sent after the stream start; by default the system
// CA store is trusted. gloox log lines of its classes reach the library log
// at verbose level; stream XML (with the login exchange) never does. What the
// server sends is held to stanza bounds (64 levels, 4 MiB, 65 536 elements
// and attributes per stanza): past one, the refusal is logged, the
// connection dropped and reported as an unexpected disconnect.
//
// Threads: all gloox callbacks run on the receive thread. Operations that
// wait for an answer refuse to run there, and every wait is bounded by the
// request time-out (setRequestTimeout, default 30 s). gloox guards neither
// its roster, disco nor TLS objects, so every gloox call is made under one
// lock that the receive thread holds only while gloox reads and dispatches.
// The transport is called inside that dispatch: it must not wait for
// another thread that uses this client.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gloox/chatstatehandler.h>
#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/discohandler.h>
#include <gloox/iqhandler.h>
#include <gloox/loghandler.h>
#include <gloox/messageeventhandler.h>
#include <gloox/messagehandler.h>
#include <gloox/messagesessionhandler.h>
#include <gloox/presencehandler.h>
#include <gloox/pubsubmanager.h>
#include <gloox/pubsubresulthandler.h>
#include <gloox/rosterlistener.h>

#include "dazerer/ChatMain.h"
#include "dazerer/ConnectionCheck.h"
#include "dazerer/GlobalStatusData.h"
#include "dazerer/RecipientJids.h"
#include "dazerer/RequestTracker.h"

namespace gloox {
class RosterManager;
class MessageSession;
class MessageEventFilter;
class ChatStateFilter;
} // namespace gloox

namespace duzi {

class HeartBeatHandler;
class Transport;

// Texts of stanza errors and IQ types for error reports.
std::string getStanzaErrorName(int error);
std::string getStanzaErrorTypeName(int type);
std::string iqTypeString(int type);
// Presence type for log lines.
std::string showString(int presenceType);

class ChatMainImpl : public ChatMain,
                     public gloox::MessageSessionHandler,
                     public gloox::ConnectionListener,
                     public gloox::LogHandler,
                     public gloox::MessageEventHandler,
                     public gloox::MessageHandler,
                     public gloox::ChatStateHandler,
                     public gloox::DiscoHandler,
                     public gloox::PubSub::ResultHandler,
                     public gloox::PresenceHandler,
                     public gloox::RosterListener,
                     public gloox::IqHandler {
public:
    using GlooxCallbackResult = duzi::GlooxCallbackResult;

    static constexpr int DEFAULT_RECEIVE_TIMEOUT = 1000;
    // Trusted when no CA file is set.
    static constexpr const char* SYSTEM_CA_FILE = "/etc/ssl/certs/ca-certificates.crt";

    // transport may be null (no notifications then); it must outlive the
    // client. Restores the receive time-out to 1000 ms.
    explicit ChatMainImpl(Transport* transport);
    ~ChatMainImpl() override;

    ChatMainImpl(const ChatMainImpl&) = delete;
    ChatMainImpl& operator=(const ChatMainImpl&) = delete;

    void setJidName(const std::string& jid, const std::string& password) override;
    std::string getJidName() override;
    void setServerName(const std::string& server) override;
    void setPortNumber(int port) override;

    int startClient() override;
    std::string connectFailure() override;
    void stopClient(bool join) override;
    void disconnectClient() override;
    void reConnectClient() override;
    int getServerConnectionState() override;

    int32_t sendMessage(const std::string& recipient, const std::string& message, const std::string& subject,
                        const std::string& messageId) override;
    int32_t sendOmemoMessage(std::unique_ptr<OmemoMsgData_> data, uint32_t messageType) override;

    bool updateKeyBundle(const std::string& deviceId, const DhPublicKey& identityKey,
                         std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                         std::unique_ptr<PreKeys::PreKeyList>& preKeys) override;

    std::tuple<std::unique_ptr<KeyProvisioning::KeyBundleOmemo>, int> readKeyBundle(
        const std::string& user, const std::string& deviceId) override;
    std::unique_ptr<std::list<std::string>> getDiscoInfo(const std::string& jid) override;
    std::unique_ptr<std::list<std::string>> getDiscoItems(const std::string& jid) override;

    void subscribeToRoster(const std::string& jid, const std::string& name,
                           std::unique_ptr<std::list<std::string>> groups, const std::string& message) override;
    void synchronizeRoster() override;
    void addToRoster(const std::string& jid, const std::string& name,
                     std::unique_ptr<std::list<std::string>> groups) override;
    void unsubscribeFromRoster(const std::string& jid, const std::string& message) override;
    void cancelFromRoster(const std::string& jid, const std::string& message) override;
    void removeFromRoster(const std::string& jid) override;
    std::unique_ptr<std::string> getRosterItem(const std::string& jid) override;
    std::unique_ptr<std::list<std::unique_ptr<std::string>>> getRosterListNames() override;
    void ackSubscriptionRequest(const std::string& jid, bool accept) override;
    int checkAndSetOwnRosterEntry() override;

    std::tuple<std::string, std::unique_ptr<gloox::Error>> addDeviceToList(const std::string& deviceId,
                                                                           const std::string& deviceName,
                                                                           const std::string& hwIdentifier) override;
    std::tuple<std::unique_ptr<DeviceInfoList>, std::unique_ptr<gloox::Error>> readDeviceList(
        const std::string& user) override;
    std::tuple<std::string, std::unique_ptr<gloox::Error>> updateDeviceList(const std::string& deviceId,
                                                                            const std::string& deviceName) override;
    std::unique_ptr<gloox::Error> removeKeyBundleFromServer(const std::string& deviceId) override;
    std::unique_ptr<gloox::Error> removeDeviceIdFromServer(const std::string& deviceId) override;
    // Publishes a whole list at jid (empty: the own account); takes it.
    std::tuple<std::string, std::unique_ptr<gloox::Error>> createDeviceList(const gloox::JID& jid,
                                                                            std::unique_ptr<DeviceInfoList> devices);

    bool queryMessages(int64_t sinceMs) override;
    bool configureHeartbeatMonitor(int receiveTimeoutMs, int beatSeconds, int missedBeats) override;
    std::tuple<int, int, int> getHeartbeatMonitorConfig() override;
    int storeGlobalStatusPep(WhatToStore what, int status, const std::string& message,
                             long long validUntil) override;
    std::unique_ptr<GlobalStatusData_> loadGlobalStatusPep(const std::string& user, bool updateOwnPresence) override;
    int processReceivedRawXml(const std::string& xml) override;
    // Creates the status node on the own account: SUCCESS (also when it
    // exists) or CORRUPT_DATA.
    int checkCreateStatusNode(const std::string& jid);

    // Settings beyond the interface; take effect at the next start (CA
    // file) or the next request (time-out).
    void setTrustedCaFile(const std::string& caFile);
    void setRequestTimeout(std::chrono::milliseconds timeout) { requests_.setRequestTimeout(timeout); }

    // Creates a node on the own PEP service with persistent items and a
    // payload limit of 15360 bytes; null on success, else the server's error
    // ((cancel, conflict): the node exists). Blocks; not on the receive thread.
    std::unique_ptr<gloox::Error> createConfigurePepNode(const std::string& node);

    // gloox callbacks (receive thread).
    void handleMessageSession(gloox::MessageSession* session) override;
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo& info) override;
    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) override;
    void handleMessageEvent(const gloox::JID& from, gloox::MessageEventType event) override;
    void handleMessage(const gloox::Message& msg, gloox::MessageSession* session) override;
    void handleChatState(const gloox::JID& from, gloox::ChatStateType state) override;
    void handleDiscoInfo(const gloox::JID& from, const gloox::Disco::Info& info, int context) override;
    void handleDiscoItems(const gloox::JID& from, const gloox::Disco::Items& items, int context) override;
    void handleDiscoError(const gloox::JID& from, const gloox::Error* error, int context) override;
    void handlePresence(const gloox::Presence& presence) override;
    void handleItemAdded(const gloox::JID& jid) override;
    void handleItem(const gloox::JID& service, const std::string& node, const gloox::Tag* entry) override;
    void handleItems(const std::string& id, const gloox::JID& service, const std::string& node,
                     const gloox::PubSub::ItemList& itemList, const gloox::Error* error) override;
    void handleItemPublication(const std::string& id, const gloox::JID& service, const std::string& node,
                               const gloox::PubSub::ItemList& itemList, const gloox::Error* error) override;
    void handleItemDeletion(const std::string& id, const gloox::JID& service, const std::string& node,
                            const gloox::PubSub::ItemList& itemList, const gloox::Error* error) override;
    void handleSubscriptionResult(const std::string& id, const gloox::JID& service, const std::string& node,
                                  const std::string& sid, const gloox::JID& jid,
                                  const gloox::PubSub::SubscriptionType subType, const gloox::Error* error) override;
    void handleUnsubscriptionResult(const std::string& id, const gloox::JID& service,
                                    const gloox::Error* error) override;
    void handleSubscriptionOptions(const std::string& id, const gloox::JID& service, const gloox::JID& jid,
                                   const std::string& node, const gloox::DataForm* options, const std::string& sid,
                                   const gloox::Error* error) override;
    void handleSubscriptionOptionsResult(const std::string& id, const gloox::JID& service, const gloox::JID& jid,
                                         const std::string& node, const std::string& sid,
                                         const gloox::Error* error) override;
    void handleSubscribers(const std::string& id, const gloox::JID& service, const std::string& node,
                           const gloox::PubSub::SubscriptionList& list, const gloox::Error* error) override;
    void handleSubscribersResult(const std::string& id, const gloox::JID& service, const std::string& node,
                                 const gloox::PubSub::SubscriberList* list, const gloox::Error* error) override;
    void handleAffiliates(const std::string& id, const gloox::JID& service, const std::string& node,
                          const gloox::PubSub::AffiliateList* list, const gloox::Error* error) override;
    void handleAffiliatesResult(const std::string& id, const gloox::JID& service, const std::string& node,
                                const gloox::PubSub::AffiliateList* list, const gloox::Error* error) override;
    void handleNodeConfig(const std::string& id, const gloox::JID& service, const std::string& node,
                          const gloox::DataForm* config, const gloox::Error* error) override;
    void handleNodeConfigResult(const std::string& id, const gloox::JID& service, const std::string& node,
                                const gloox::Error* error) override;
    void handleNodeCreation(const std::string& id, const gloox::JID& service, const std::string& node,
                            const gloox::Error* error) override;
    void handleNodeDeletion(const std::string& id, const gloox::JID& service, const std::string& node,
                            const gloox::Error* error) override;
    void handleNodePurge(const std::string& id, const gloox::JID& service, const std::string& node,
                         const gloox::Error* error) override;
    void handleSubscriptions(const std::string& id, const gloox::JID& service,
                             const gloox::PubSub::SubscriptionMap& subMap, const gloox::Error* error) override;
    void handleAffiliations(const std::string& id, const gloox::JID& service,
                            const gloox::PubSub::AffiliationMap& affMap, const gloox::Error* error) override;
    void handleDefaultNodeConfig(const std::string& id, const gloox::JID& service, const gloox::DataForm* config,
                                 const gloox::Error* error) override;
    void handleItemSubscribed(const gloox::JID& jid) override;
    void handleItemRemoved(const gloox::JID& jid) override;
    void handleItemUpdated(const gloox::JID& jid) override;
    void handleItemUnsubscribed(const gloox::JID& jid) override;
    void handleRoster(const gloox::Roster& roster) override;
    void handleRosterPresence(const gloox::RosterItem& item, const std::string& resource,
                              gloox::Presence::PresenceType presence, const std::string& msg) override;
    void handleSelfPresence(const gloox::RosterItem& item, const std::string& resource,
                            gloox::Presence::PresenceType presence, const std::string& msg) override;
    bool handleSubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
    bool handleUnsubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
    void handleNonrosterPresence(const gloox::Presence& presence) override;
    void handleRosterError(const gloox::IQ& iq) override;
    bool handleIq(const gloox::IQ& iq) override;
    void handleIqID(const gloox::IQ& iq, int context) override;

private:
    using GlooxGuard = std::lock_guard<std::recursive_mutex>;

    void createAndSendHealthStatus(int code, int subCode, const std::string& reason,
                                   const std::string& error = std::string(), const std::string& type = std::string());
    void notifyTransport(const std::string& json);
    bool onReceiveThread() const;
    // The common refusal rule: off the receive thread, a valid JID (when
    // jid is given), connected. Logs the refusal.
    bool usable(const char* operation, const gloox::JID* jid);
    // Sends an IQ tracked under its id and waits for the answer.
    // Sends an IQ of type set to the own server, filled by fill, tracked
    // under its id, and waits for the answer. Never with the gloox lock held.
    std::unique_ptr<GlooxCallbackResult> sendTrackedIq(const std::function<void(gloox::IQ&)>& fill, int context);
    // Runs change on the roster manager when the operation may run for jid.
    void changeRoster(const char* operation, const std::string& jid,
                      const std::function<void(gloox::RosterManager&, const gloox::JID&)>& change);
    // Sends one publish-subscribe request (send returns its id, "" when it
    // could not be sent) and waits for its result. Not with the gloox lock.
    std::unique_ptr<GlooxCallbackResult> pepRequest(const std::function<std::string(gloox::PubSub::Manager&)>& send);
    // Checks the client, takes the own list's lock into serial and reads
    // the own list; an error when any of it failed.
    std::tuple<std::unique_ptr<DeviceInfoList>, std::unique_ptr<gloox::Error>> beginOwnListChange(
        const char* operation, std::unique_lock<std::mutex>& serial);
    // Asks service for every item of node and waits for the parsed result.
    std::unique_ptr<GlooxCallbackResult> requestPepItems(const gloox::JID& service, const std::string& node);
    // The result of an items answer: the parsed payload or the error.
    std::unique_ptr<GlooxCallbackResult> itemsResult(const gloox::JID& service, const std::string& node,
                                                     const gloox::PubSub::ItemList& itemList,
                                                     const gloox::Error* error);
    // Publishes one item with its payload at service, node.
    std::unique_ptr<GlooxCallbackResult> publishPepItem(const gloox::JID& service, const std::string& node,
                                                        const std::string& itemId, gloox::Tag* payload);
    // Node creation on the own account where an existing node is no error.
    std::unique_ptr<gloox::Error> ensurePepNode(const std::string& node);
    // Hands msg to gloox; noClient when the client is gone meanwhile.
    int32_t sendChat(const gloox::Message& msg, const char* operation, int32_t noClient);
    // The archive query with its id is open: its results are taken.
    bool archiveQueryOpen(const std::string& queryId);
    // Whether an incoming archive result or carbon may be taken at all.
    bool acceptArchiveResult(const gloox::Message& msg, const std::string& queryId);
    void deliverNodeResult(const char* operation, const std::string& id, const gloox::Error* error);
    std::unique_ptr<std::list<std::string>> discoQuery(const char* operation, const gloox::JID& to, bool items);
    // The disco items of a bare address already parsed.
    std::unique_ptr<std::list<std::string>> discoItemsOf(const gloox::JID& bare);
    void deliverDiscoResult(int context, std::unique_ptr<GlooxCallbackResult> result);

    bool enableCarbonCopy();
    void setupClient();
    void applyTrust();
    bool checkStartRunThread();
    static void clientFunction(ChatMainImpl* self);
    void serveConnection(HeartBeatHandler& heartBeat);
    void heartBeatStep(HeartBeatHandler& heartBeat);
    // The reconnect request's check of the open connection; false when the
    // connection did not answer and has to go.
    bool connectionCheckStep();
    void endConnection(int receiveResult, bool stoppedByState);
    // Waits at most waitMs for data on the connection; true when some came.
    bool waitForData(int waitMs);
    int receiveWaitMs(const HeartBeatHandler& heartBeat);
    void reportStartOutcome(int outcome);

    std::string failureText;
    std::atomic<std::thread::id> receiveThreadId{};
    std::string jidName;
    std::string serverName;
    std::string password;
    int portNumber = 0;
    std::string caFile_ = SYSTEM_CA_FILE;
    std::unique_ptr<gloox::Client> client;
    std::atomic<int> connectResult{0};
    Transport* transport;
    gloox::MessageSession* messageSession = nullptr;
    gloox::MessageEventFilter* messageEventFilter = nullptr;
    gloox::ChatStateFilter* chatStateFilter = nullptr;
    std::unique_ptr<gloox::PubSub::Manager> pubSubManager;
    RequestTracker requests_;
    std::unique_ptr<GlobalStatusData_> globalStatusData;

    // Guards every gloox call (recursive: callbacks on the receive thread
    // call gloox again). Taken before the request tracker's lock.
    std::recursive_mutex glooxLock_;
    // The first outcome of the current start, for startClient.
    bool startOutcomeReady_ = false;
    int startOutcome_ = 0;
    bool heartbeatFailed_ = false;
    // A reconnect request's check of a connection that is up: answered in
    // about a round trip, or the connection is renewed after the limit,
    // well within the application's wait for the reconnect.
    static constexpr int64_t kConnectionCheckLimitMs = 3000;
    ConnectionCheck connectionCheck_{[] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }, kConnectionCheckLimitMs};
    // Whether the current gloox client has served a connection (receive
    // thread, under the gloox lock).
    bool clientConnected_ = false;
    // What the server sent past the stanza bounds on this connection, empty
    // for nothing (receive thread).
    std::string refusal_;
    // Why the server's certificate was refused on the last attempt.
    std::mutex connectFailureLock_;
    std::string connectFailure_;
    // The connection's socket once TCP_NODELAY is set on it (receive thread
    // only); -1 before, and again for every new connection.
    int noDelaySocket_ = -1;
    // "queryid"s of archive queries sent and not yet finished.
    std::mutex archiveLock_;
    std::set<std::string> openArchiveQueries_;
    // Guards globalStatusData.
    std::mutex globalStatusLock_;
    // One read-modify-publish of the own device list at a time.
    std::mutex deviceListLock_;
    RecipientJids recipientJids_;
};

} // namespace duzi
