#pragma once
// The application's chat service: it starts the chat engine with the
// application's start parameters, keeps the connection state the
// application wants (targetConnectionState) and drives the engine towards
// it, repairs a lost connection (a 3 s reconnect timer and a retry chain of
// four attempts with growing time-outs), reacts to the engine's health
// reports, logs the engine off and removes a user's chat data, and releases
// stale database lock files at creation. It answers the engine's
// notifications (device rescans, presence, subscription requests, health),
// keeps the roster in line with the speed-dial keys and carries the
// engine's key-server HTTP requests to the PBX's REST API.
//
// Threads: every operation may be called from any thread. The flags and
// the target state are atomics; a start tests and sets startupInProgress in
// one step, so of two overlapping starts exactly one runs. start blocks its
// caller for the whole engine start. The retry chain and the reconnect
// timer run on the main queue; engine completions arrive on engine threads.
// Completions are called exactly once on every path.

#include <atomic>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "DazErerKit/DuziConstants.h"
#include "DazErerKit/MessageHandlerError.h"
#include "DazErerKit/Models.h"
#include "DazErerKit/SetupData.h"
#include "VIDodidOvar/SynchronizedSet.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Keychain/AuthInfo.h"
#include "framework/UserDefaults/SettingEnums/RosterAckSetting.h"
#include "platform/Cancellable.h"
#include "platform/Publisher.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Service/VelistoMessageHandler/ChatEngine.h"
#include "app/Service/VelistoMessageHandler/VelistoMessaging.h"
#include "platform/AppState.h"
#include "platform/RetryBackoff.h"
#include "platform/SerialDrain.h"

namespace platform {
class DefaultsSuite;
}

namespace qvlogging {
class Logger;
}

namespace velisto {
class RestControllerManager;
}

namespace app {

class AppErrorStateStore;

struct VelistoMessageHandlerError {
    enum class Kind { messageHandler, underlying, unknown, startupInProgress, invalidTargetConnectionState };
    Kind kind = Kind::unknown;
    std::optional<dazererkit::MessageHandlerError> messageHandlerError;  // only for messageHandler
    std::string underlying;                                               // only for underlying
    std::string description() const;
};

class VelistoMessageHandler final : public MessengerLink,
                                    public std::enable_shared_from_this<VelistoMessageHandler> {
    struct Key {};

public:
    enum class TargetConnectionState { connected, disconnected };
    using StartCompletion = std::function<void(std::optional<VelistoMessageHandlerError>)>;
    // The chat start-up's result: none on success, else its error text.
    using StartIMCompletion = std::function<void(std::optional<std::string>)>;

    struct Environment {
        std::shared_ptr<ChatEngine> engine;
        AppErrorStateStore* errorStateStore = nullptr;  // none: AppErrorStateStore::shared()
        std::shared_ptr<qvlogging::Logger> logger;      // none: the process logger
        std::function<platform::AppState()> applicationState;  // none: the life-cycle bus
        // This machine's hardware identifier; none when it cannot be made.
        std::function<std::optional<std::string>()> hardwareIdentifier;
        std::function<std::string()> deviceName;  // none: the platform's device identification
        std::function<void(std::function<void()>)> background;  // none: the global queue
        // The service manager's chat start-up (startIM with retry,
        // application state, start allowed in the background); none: the
        // start-up is reported as failed.
        std::function<void(bool, platform::AppState, bool, StartIMCompletion)> startIM;
        // The service manager's cache initialisation and chat start-up; none: skipped.
        std::function<void()> initializeCacheAndStartupIM;
        // Reloads and stores the authentication info, then calls its
        // argument whatever the outcome; none: no valid credentials or no
        // REST facade.
        std::function<void(std::function<void()>)> reloadAuthInfo;
        // The chat password the next start will use (the keychain's); none: unknown.
        std::function<std::optional<std::string>()> chatPassword;
        // Refresh of the own presence after a start with a new identity; none: skipped.
        std::function<void()> refreshOwnPresence;
        // How long after that start the refresh runs (the server has taken
        // the new identity's records by then).
        std::chrono::milliseconds ownPresenceRefreshDelay{10000};
        // Clears the presence cache; none: skipped.
        std::function<void()> resetPresenceCache;
        // Re-reads the presence of all conversations and users; none: skipped.
        std::function<void()> reloadAllPresenceStates;
        // The folder of the cross-process database lock.
        std::filesystem::path lockFolder;
        // The ratchet database and the message repository of a chat user
        // (none: the default user); none: the chat database folders.
        std::function<std::filesystem::path(const std::optional<std::string>&)> chatLibDBPath;
        std::function<std::filesystem::path(const std::optional<std::string>&)> appRepositoryDBPath;
        // Where "rescanToken" is kept; none: the standard suite.
        std::shared_ptr<platform::DefaultsSuite> standardDefaults;
        // This build's number; none: the one fixed at configure time.
        std::optional<std::int64_t> buildNumber;

        // The message repository; none: a new one.
        std::shared_ptr<framework::ChatRepository> repository;
        // Whose subscription requests are accepted without asking; none:
        // the shared settings' "rosterAckSetting".
        std::function<framework::RosterAckSetting()> rosterAckSetting;
        // The keychain's authentication info; none: the shared keychain's.
        std::function<std::optional<framework::AuthInfo>()> authInfo;
        // The display name of the first contact with a chat address; none:
        // the shared contact index.
        std::function<std::optional<std::string>(const std::string&)> contactName;
        // The program's name for the subscription message.
        std::string bundleName = "Calvoria";
        // Uniform in [0, 1) for the jitter of the waits between retry
        // chains; none: a random source of its own.
        std::function<double()> retryRandom;
        // The presence cache's update and the throttled re-read of a user's
        // presence; none: skipped.
        std::function<void(const dazererkit::PresenceDataModel&)> presenceUpdated;
        std::function<void(const std::string&)> presenceCouldHaveChanged;
        // The presence manager's own-presence check (with `true`, a server
        // without any own record gets the default status); none: skipped.
        std::function<void(bool)> ownPresenceCheck;
        // The published speed-dial list the roster follows; none: none observed.
        std::optional<platform::Publisher<std::optional<std::vector<std::shared_ptr<framework::Kurzwahl>>>>> kurzwahlen;
        // The service manager's REST manager (key-server requests); none: -21.
        std::function<std::shared_ptr<velisto::RestControllerManager>()> restControllerManager;
    };

    // ---- the process's instance ----
    // Before the first shared(): the process's environment (an engine and a
    // repository of their own are made for members left empty).
    static void installEnvironment(Environment environment);
    // The one instance, made on first use (on the main thread).
    static std::shared_ptr<VelistoMessageHandler> shared();
    // Whether shared() was made.
    static bool sharedExists();

    // Runs the creation steps: the target state from the application state
    // (on the main queue when not made there) and the lock folder's clean-up.
    static std::shared_ptr<VelistoMessageHandler> make(Environment environment);
    VelistoMessageHandler(Key, Environment environment);

    // ---- life cycle ----
    void start(const dazererkit::SetupData& setupData, StartCompletion completion);
    void update(TargetConnectionState targetState, bool allowStartup, std::function<void()> completion);
    void reconnect(bool allowStartup, std::function<void()> completion);
    void disconnect(std::function<void()> completion);
    // Logs the engine off and starts the chat again.
    void shutdownIM();
    // Logs the engine off removing this device and, when asked, deletes the
    // user's message repository.
    void shutdownImAndRemove(const std::optional<std::string>& user, bool removeMessages);
    // Deletes lock files older than 5 s that no process holds.
    void checkandReleasFileLock();

    // ---- reconnect and health ----
    // Queues reReconnect() onto the main queue.
    void scheduleReReconnect();
    // Starts a retry chain unless one runs or the application is in the background.
    void reReconnect();
    void onHealthNotification(const dazererkit::HealthStatusModel& healthData);
    // The full device check with rescan once per build; true when it started one.
    bool executeBetaRescan();
    // The device-data check once per process.
    void onConnectionCheck();
    bool didCheckRepairAtRuntime() const { return didCheckRepairAtRuntime_.load(); }
    // A configure-time build number as a decimal integer; 1 when it is empty or no number.
    static std::int64_t buildNumberFrom(std::string_view text);

    TargetConnectionState targetConnectionState() const { return targetConnectionState_.load(); }
    bool startupInProgress() const { return startupInProgress_.load(); }
    bool rereconnectInProgress() const { return rereconnectInProgress_.load(); }
    bool reconnectTimerArmed() const { return reconnectTimerArmed_.load(); }

    // The retry chain's time-outs of attempt n (0 to 3).
    static double disconnectTimeout(int attempt);
    static double connectTimeout(int attempt);

    // ---- engine callbacks ----
    // Registers the HTTP and the notification handler with the engine, and
    // the message road's receive and state handlers once it is installed.
    void addCallback();
    using HttpCompletion = std::function<void(std::optional<std::vector<std::uint8_t>>, std::int32_t)>;
    // Runs one key-server request of the library against the PBX's
    // secure-messaging path; the completion gets the body and the HTTP
    // status, or no body and -21 (no authenticated REST client or API
    // version below 3), -22 (no valid URL), -23 (no HTTP status).
    void httpHandler(const std::string& relativeURL, const std::string& method,
                     const std::vector<std::uint8_t>& requestData, HttpCompletion completion);

    // ---- presence and roster ----
    void notifiyHandler(std::optional<std::int32_t> code, std::optional<std::string> user,
                        const dazererkit::ChatLibNotificationModel& notification);
    void handleSubscriptionRequest(const dazererkit::RosterSubscriptionRequestModel& request);
    // Puts the user on the roster and subscribes unless already subscribed.
    void handleRosterSubscription(const std::string& user);
    void listAndSubscribe(const std::string& user, const std::string& name);
    // Follows the environment's speed-dial list (once, at creation).
    void observeKurzwahlen();
    // Puts each entry's chat address on the roster, subscribed both ways;
    // each address once per process.
    void synchronize(const std::vector<std::shared_ptr<framework::Kurzwahl>>& kurzwahlen);
    // A colleague: the bare address's local part starts with the own
    // context and its domain is the own chat server (case-insensitive).
    static bool isColleague(const std::string& address, const framework::AuthInfo& authInfo);
    // The chat addresses the roster synchronisation has handled in this process.
    static vidodidovar::SynchronizedSet<std::string>& rosterCheckedUsers();
    // The own presence check of the presence manager (see
    // PEPStateManager::updateOwnPEPStateIfNeeded); `publish`: a server
    // without any own record gets the default status.
    void updateOwnPEPStateIfNeeded(bool publish);

    const std::shared_ptr<framework::ChatRepository>& appRepository() const { return env_.repository; }
    ChatEngine& engine() const { return *env_.engine; }

    // ---- MessengerLink ----
    void disconnectClient(double timeoutSeconds, std::function<void()> completion) override;
    bool started() override;
    void updateTargetStateConnected(bool allowStartup) override;
    void startIM(bool retry, platform::AppState applicationState, bool allowStartInBackground) override;

    // ---- message road: receiving, sending, receipts, send status, re-keying ----
    // (VelistoMessageHandlerReceive.cpp, ...Send.cpp, ...SendStatus.cpp)
    using SendCompletion = std::function<void(std::optional<std::string> error)>;  // none: success
    // Keeps the environment and registers the engine's receive and state callbacks.
    void installMessaging(VelistoMessagingEnvironment environment);
    void addMessageRoadCallbacks();
    // 0 once the message is stored (or is a command or synchronisation
    // message); kReceiveNotStored when it could not be stored now (the
    // library keeps it, a retry is scheduled), kReceiveUnusable when it can
    // never be stored as it is (the library keeps it too).
    static constexpr int32_t kReceiveNotStored = dazererkit::DuziConstants::DATABASE_ERROR;
    static constexpr int32_t kReceiveUnusable = dazererkit::DuziConstants::CORRUPT_DATA;
    int32_t receiveHandler(const dazererkit::ReceiveMessageModel& model,
                           const std::optional<dazererkit::AttachmentDescriptorModel>& attachmentdescriptor,
                           const std::optional<dazererkit::CommandOrSyncModel>& syncOrCommand);
    // Asks the library, kReceiveRetryDelay from now, to offer again what it
    // keeps; one request waits at a time.
    static constexpr std::chrono::seconds kReceiveRetryDelay{15};
    // While the store has no room the retry comes sooner, doubling from
    // the first to the last step; the first write that succeeds again
    // asks at once.
    static constexpr std::chrono::seconds kNoRoomFirstRetry{1};
    static constexpr std::chrono::seconds kNoRoomLastRetry{8};
    static std::chrono::seconds noRoomRetryDelay(int attempt);
    bool storeHasNoRoom() const;
    void scheduleReceiveRetry();
    void retryReceivedMessages();
    std::optional<std::string> handleCommand(const dazererkit::ReceiveMessageModel& msg,
                                             const dazererkit::CommandDataModel& command);
    std::optional<std::string> handleynchronize(const dazererkit::ReceiveMessageModel& msg,
                                                const dazererkit::SynchronizeDataModel& sync);
    void handleNewContext(const std::string& user);
    void handleTryRescan(const std::string& user);
    // Mark and unmark change the stored message at once and the given
    // (shown) one, when there is one, later on the main queue.
    std::optional<std::string> markMessageRead(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                               const std::string& identifier, const std::string& remoteUser);
    // markMessageRead for each mark, the stored messages saved in one step
    // (one commit, one new list of their conversation); an error or none
    // per mark, in order.
    struct ReadMark {
        std::shared_ptr<framework::VelistoMessageModel> message;  // the shown one, or none
        std::string identifier;
        std::string remoteUser;
    };
    std::vector<std::optional<std::string>> markMessagesRead(const std::vector<ReadMark>& marks);
    std::optional<std::string> markMessageDelivered(const std::string& identifier, const std::string& remoteUser);
    std::optional<std::string> unmarkMessageRead(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                                 const std::string& identifier, const std::string& remoteUser);
    // Stores the message, then queues its delivery receipt; false when it
    // could not be stored (no receipt then).
    bool handleReceivedMessage(const std::shared_ptr<framework::VelistoMessageModel>& messageModel,
                               const std::string& address);
    // Changes a stored message and saves it (when there is a partner) under
    // the repository's hold on its cached messages: a load of the message on
    // another thread in between would put the stored fields back and the
    // save would store those. True when the message was saved.
    bool changeAndStore(const std::shared_ptr<framework::VelistoMessageModel>& message,
                        const std::optional<std::string>& partner, bool sendNotification,
                        const std::function<void(framework::VelistoMessageModel&)>& change);
    // True when the message was saved.
    bool writeToDB(const std::shared_ptr<framework::VelistoMessageModel>& message, const std::string& forRemote,
                   bool sendNotification);
    void downloadAttatchment(const std::shared_ptr<framework::VelistoMessageModel>& message, bool sendNotification);
    void showDeviceManagement();
    void pepStateCouldHaveChanged(const std::string& user);
    void stateHandler(std::optional<int64_t> identifier, std::optional<dazererkit::MessageHandlerError> error,
                      std::optional<dazererkit::ReceiveMsgErrorModel> receiveMessageError,
                      std::optional<dazererkit::SendMessageStatusModel> sendMessageError);
    void onReceiveMessageError(const dazererkit::ReceiveMsgErrorModel& error);
    void handleReceiveErrorCode(int64_t code, const dazererkit::ReceiveMsgErrorModel& error);
    void handleKeyNotFoundError(const dazererkit::ReceiveMsgErrorModel& error);
    void sendMessage(const std::string& text, const std::string& to, bool secure,
                     const std::optional<LocalAttachmentDescriptor>& attachmentDescriptor, SendCompletion completion);
    void sendMessage(const std::shared_ptr<framework::VelistoMessageModel>& message, const std::string& to, int retries,
                     SendCompletion completion);
    void scheduleReadReceipt(const std::shared_ptr<framework::VelistoMessageModel>& message);
    // The marks of the shown messages and then their receipts, for a burst
    // of them (the rows one scroll step shows): see scheduleReadReceipt.
    void sendReadRecipts(const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& messages);
    std::optional<std::string> sendReadReceipt(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                               bool sendToConversationPartner, int retries);
    std::set<std::string> devicesReKeyed() const;

private:
    void sendStep(const std::shared_ptr<framework::VelistoMessageModel>& message, SendCompletion completion);
    void awaitSendStatus(const std::shared_ptr<framework::VelistoMessageModel>& message, int checksLeft,
                         SendCompletion completion);
    void trackEvent(const std::string& name, const std::map<std::string, std::string>& metadata = {});
    void onMessageQueue(std::function<void()> work);
    void handleTryRescanQuietly(const std::string& user);
    std::optional<std::string> handleCommandKind(const std::string& kind, const std::string& msgId,
                                                 const std::string& partner, bool fromOwnDevice);
    void onBackground(std::function<void()> work);
    bool chatEncryptionDisabled() const;
    VelistoMessagingState& messaging();
    std::shared_ptr<VelistoMessagingState> messaging_;

public:

private:
    void acceptSubscription(const std::string& address);
    std::string subscriptionMessage() const;
    void afterSeconds(double seconds, std::function<void()> work);
    // `chain`: the chain generation the attempt belongs to; a connection
    // made meanwhile (by the server watch) ends the chain.
    void attempt(int number, const dazererkit::HandlerResult<std::monostate>& disconnectResult, std::uint64_t session,
                 std::uint64_t chain);
    // While the chat is down after a lost connection, the chat server's port
    // is tried every 0.5 s: the first connection it takes after one it
    // refused reconnects at once, however long the chain's waits have grown.
    // The watch ends with the next connection, a newer watch or a log-off.
    void watchChatServer(std::uint64_t watch, std::uint64_t session, std::uint64_t chain);
    bool chatServerWatched(std::uint64_t watch, std::uint64_t session, std::uint64_t chain) const;
    std::atomic<std::uint64_t> chatServerWatch_{0};
    void armReconnectTimer();
    void invalidateReconnectTimer();
    void restartAfterAuthFailure();
    // A dropped connection: presence reset, chat state error, reconnect timer.
    void onConnectionLost();
    // After a connect: the own user on the own roster, subscribed.
    void checkOwnRosterEntry();
    // Logs a device check's outcome; true when it succeeded.
    bool finishDeviceCheck(const dazererkit::HandlerResult<bool>& result, const std::string& tasks);
    void restartOrStayDown();
    void setXMPP(int state, const std::optional<std::string>& error = std::nullopt, int xmppError = -1);
    platform::AppState appState() const;
    AppErrorStateStore& store() const;
    qvlogging::Logger& log() const;
    void background(std::function<void()> work) const;

    Environment env_;
    std::atomic<bool> startupInProgress_{false};
    std::atomic<bool> rereconnectInProgress_{false};
    // Counts the engine's log-offs: a retry chain started before one belongs
    // to a session that is gone, and its late answers must not overwrite
    // the state of the chat started since.
    std::atomic<std::uint64_t> session_{0};
    std::atomic<bool> didCheckRepairAtRuntime_{false};
    std::atomic<TargetConnectionState> targetConnectionState_{TargetConnectionState::connected};
    std::atomic<bool> reconnectTimerArmed_{false};
    std::atomic<bool> receiveRetryPending_{false};
    // The last write failed for lack of room (file system full); the
    // retries made since, and whether the user was told in this spell.
    void noteStoreOutcome(bool stored, bool noRoom);
    // The store part of writeToDB for several messages (each with its
    // partner), saved together; true for each one saved.
    std::vector<bool> writeAllToDB(const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& messages,
                                   const std::vector<std::string>& partners);
    // The shown messages whose read marks wait for the message queue: one
    // job takes every one asked for until it gets to them, and those asked
    // for while it saves them are its next burst.
    void drainReadReceipts();
    std::mutex readReceiptsMutex_;
    std::vector<std::shared_ptr<framework::VelistoMessageModel>> readReceipts_;
    bool readReceiptsDraining_ = false;
    mutable std::mutex storeRoomMutex_;
    bool storeHasNoRoom_ = false;
    int noRoomRetries_ = 0;
    // Received messages whose notification waits on whether they were read
    // meanwhile: their stored states are read back on one background job at
    // a time, a burst in one pass, never on the main thread, which would
    // wait there for the store while the burst is written.
    void notifyUnlessRead(std::shared_ptr<framework::VelistoMessageModel> message);
    void readBackPendingNotification(std::shared_ptr<framework::VelistoMessageModel> message);
    using ReadBacks = platform::SerialDrain<std::shared_ptr<framework::VelistoMessageModel>>;
    ReadBacks readBacks_{ReadBacks::Keep::every,
                         [this](std::function<void()> job) {
                             onBackground([weak = weak_from_this(), job = std::move(job)] {
                                 if (auto self = weak.lock()) job();
                             });
                         },
                         [this](std::shared_ptr<framework::VelistoMessageModel> message) {
                             readBackPendingNotification(std::move(message));
                         }};
    std::atomic<std::uint64_t> reconnectTimerGeneration_{0};
    // A retry chain that ends without a connection is followed by another
    // after a jittered wait that grows to at most 30 s; a connection resets
    // it and voids a chain still waiting (its generation moves on).
    void scheduleNextChain(std::uint64_t session);
    void resetChainBackoff();
    std::mutex chainBackoffMutex_;
    platform::RetryBackoff chainBackoff_{platform::RetryBackoffOptions{}, env_.retryRandom};
    std::atomic<std::uint64_t> chainRetryGeneration_{0};
    // The chat password of the last login the server refused; cleared by a
    // successful login and by every connect request.
    std::mutex refusedMutex_;
    std::optional<std::string> refusedPassword_;
    // Set from a refused login until its restart runs: the refusals that
    // follow in that time (the engine's own reconnects still carry the old
    // password) are the same refusal and start no restart of their own.
    std::atomic<bool> authRestartPending_{false};
    std::mutex kurzwahlMutex_;
    platform::Cancellable kurzwahlObservationToken_;
};

std::string_view toString(VelistoMessageHandler::TargetConnectionState state);

}  // namespace app
