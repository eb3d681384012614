#pragma once
// The chat engine: the one object through which the application starts,
// uses and stops the messaging library. It keeps the state the application
// sees (started, connected), refuses overlapping starts and log-offs, holds
// state reports and notifications back until it is started, turns the
// library's JSON texts into records for the application's four handlers,
// derives the connection state from the health reports, fetches the
// messages stored on the server after each connection, and sends messages.
//
// Threads: every operation may be called from any thread. start blocks its
// caller for the whole library start; a second start or a log-off while it
// runs fails with startUpInProgress, also after the 10 s watchdog, which only
// logs. The engine's flags and lists are guarded by one lock, which is never
// held while the bridge or a handler is called. Handlers run on the
// library's threads (receive and HTTP synchronously; state reports and
// notifications at once when started, else on the thread that completes the
// start). Work deferred before a log-off is dropped by it; background work
// of a session runs only while that same session is started.
//
// Create it with make(): the bridge's blocks hold the engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <platform/Clock.h>
#include <platform/DefaultsSuite.h>

#include "DazErerKit/AsyncTaskQueue.h"
#include "DazErerKit/ChatEngineBridge.h"
#include "DazErerKit/HealthCode.h"
#include "DazErerKit/MessageHandlerError.h"
#include "DazErerKit/Models.h"
#include "DazErerKit/PEPState.h"
#include "DazErerKit/ReceiveMsgErrorModel.h"
#include "DazErerKit/SendMessageModels.h"
#include "DazErerKit/TimeoutableCompletion.h"
#include "DazErerKit/UUID.h"

namespace dazererkit {

// Why a presence load failed.
enum class PepStateLoadingError {
    invalidUser,      // empty name, or the library refused it as an address
    invalidAppState,  // the engine is not started, or the library not connected
    notInRoster,
    wrongThread,
    itemNotFound,
    genericPEPError,
    userMismatch,
    unexpectedError,  // any other failure, also a load that brings back no record
};
const char* name(PepStateLoadingError error);

class MessageHandlerDelegate {
public:
    virtual ~MessageHandlerDelegate() = default;
    virtual void ownDeviceLimitReached() = 0;
    virtual void pepStateCouldHaveChanged(const std::string& user) = 0;
};

// What the engine needs of the application's conversations for control
// messages and the end-to-end check: the partner's conversation, made when
// missing. AppRepositoryConversations adapts an AppRepository.
class MessageHandlerConversations {
public:
    virtual ~MessageHandlerConversations() = default;
    // The conversation's hasOmemo; none when it cannot be loaded or made.
    virtual std::optional<bool> hasOmemo(const std::string& user) = 0;
    virtual void setHasOmemo(const std::string& user, bool value) = 0;
};

// The identity key's bytes; none without a key or for text that is not
// standard base64.
std::optional<std::vector<uint8_t>> fingerprint(const DeviceInfo& device);

class MessageHandler : public std::enable_shared_from_this<MessageHandler> {
    struct Key {};

public:
    // Outcome of a stored-message query; text form: the case name.
    enum class QurryResult { done, error, otherJobInProgress };
    static const char* name(QurryResult result);

    enum class MessageType : int32_t { normal = 0, command = 1, sync = 2 };

    enum class Command { readReceipt, deliveryReceipt, deleteMessage, ping, outgoingMsgSync, newContext, tryRescan,
                         statusFixedChanged };
    static const char* rawValue(Command command);  // "rr", "dr", "dm", "ping", "om", "nctx", "scan", "sfc"
    static std::optional<Command> commandFromRaw(const std::string& raw);
    static std::optional<MessageType> messageTypeFromRaw(int32_t raw);

    using Bytes = std::vector<uint8_t>;
    using HttpCompletion = std::function<void(std::optional<Bytes> body, int32_t status)>;
    using HttpHandler =
        std::function<void(const std::string& path, const std::string& method, const Bytes& body, HttpCompletion)>;
    using ReceiveHandler = std::function<int32_t(const ReceiveMessageModel&, const std::optional<AttachmentDescriptorModel>&,
                                                 const std::optional<CommandOrSyncModel>&)>;
    using StateHandler = std::function<void(std::optional<int64_t> id, std::optional<MessageHandlerError>,
                                            std::optional<ReceiveMsgErrorModel>, std::optional<SendMessageStatusModel>)>;
    using NotifyHandler =
        std::function<void(std::optional<int32_t> type, std::optional<std::string> user, const ChatLibNotificationModel&)>;
    using Completion = std::function<void(HandlerResult<std::monostate>)>;

    struct Options {
        std::shared_ptr<ChatEngineBridge> bridge;          // default: AppInterfaceBridgeEngine
        std::shared_ptr<platform::DefaultsSuite> defaults;  // default: the standard suite ("lastQueryTime")
        std::function<ChatDate()> now;                      // default: the system clock
        // The library start's watchdog and the HTTP helper's wait.
        platform::Clock::duration startupTimeout = std::chrono::seconds(10);
        platform::Clock::duration httpTimeout = std::chrono::seconds(10);
        // The longest a presence load or a rescan holds its queue: then the
        // queue moves on (a load answers unexpectedError) and a late library
        // answer is dropped.
        platform::Clock::duration taskTimeout = std::chrono::seconds(60);
    };

    static std::shared_ptr<MessageHandler> make();
    static std::shared_ptr<MessageHandler> make(Options options);
    MessageHandler(Key, Options options);
    ~MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    void update(std::weak_ptr<MessageHandlerDelegate> delegate);

    // ---- state, start-up and log-off ----
    bool started() const;
    bool connected() const;
    bool startupInProgress() const;
    std::optional<std::string> ownUserId() const;
    // The library's own user while started, else "".
    std::string ownUser();

    // The library's start result (0 stored identity, 1 new identity). Fails
    // with alreadyStarted, startUpInProgress, the bridge's error unchanged,
    // or withStatusCode for a negative result without an error.
    HandlerResult<int> start(const SetupData& setupData, const ExtendedSetupData& extended);
    // Not started: logs and succeeds. Starting: startUpInProgress.
    HandlerResult<std::monostate> logOffFromChat(const std::string& storeFileName, bool removeDevice);
    // From now on every start answers startUpInProgress without reaching
    // the library, for as long as the process runs: a start that was only
    // about to begin would otherwise open again the databases its caller is
    // deleting. A start already running is not stopped (a log-off waits
    // for it).
    void refuseStarts();
    // Fails with DazErerError withCode for a code other than 0, 100, 101.
    KitResult<std::monostate> setNewClientAuth(const std::string& userId, const std::string& password);

    // ---- handlers (each assignment installs its block in the bridge) ----
    void setHttpHandler(HttpHandler handler);
    // Also silences state reports until setStateHandler is called again.
    void setReceiveHandler(ReceiveHandler handler);
    void setStateHandler(StateHandler handler);
    void setNotifiyHandler(NotifyHandler handler);
    void installNotifyCallback();
    void handleHealthStatus(const HealthStatusModel& health);

    // ---- stored messages and the connection ----
    void querryStoredMessagesWithRetrys(std::function<void(QurryResult)> completion, int retries, const UUID& uuid);
    void disconnectClient(double timeoutSeconds, Completion completion);
    void reConnectClient(double timeoutSeconds, Completion completion);

    // ---- sending ----
    KitResult<std::monostate> sendMessageNormal(const std::optional<std::string>& text, const UUID& msgID,
                                                const std::string& to,
                                                const std::optional<std::string>& attachmentDescriptor,
                                                const std::optional<std::string>& messageAttributes, MessageType type,
                                                bool secure);
    KitResult<std::monostate> sendMessageNormal(const SendMessageModel& model,
                                                const std::optional<std::string>& attachmentDescriptor,
                                                const std::optional<std::string>& messageAttributes, MessageType type);

    // ---- commands, sync messages and receipts ----
    // Held weakly, as the application's repository.
    void setConversations(std::weak_ptr<MessageHandlerConversations> conversations);
    // Never fails; sends only to a partner with end-to-end devices.
    void sendCommand(const std::optional<std::string>& to, Command command, const std::optional<UUID>& msgID);
    void sendCommand(const std::optional<std::string>& to, Command command);
    KitResult<std::monostate> sendSync(Command command, const std::optional<UUID>& msgID,
                                       const std::optional<std::string>& originalReceiver);
    KitResult<std::monostate> sendSync(Command command);
    // The message's facts the receipts need.
    struct ReceiptMessage {
        bool outgoing = false;
        std::optional<std::string> senderName;
        UUID eventIdentifier;
    };
    KitResult<std::monostate> sendReadReceipt(const ReceiptMessage& message, bool sendToConversationPartner);
    KitResult<std::monostate> sendDeliveryReceipt(const ReceiptMessage& message, bool sendToConversationPartner);

    // ---- devices ----
    std::vector<DeviceInfo> deviceInfo(const std::optional<std::string>& user);
    std::optional<DeviceInfo> ownDeviceInfo();
    // The completion runs once: at once with none when stopped or for no
    // address, else on the global queue; none also when the list of the own
    // address names this device, or the session ended meanwhile.
    void readDeviceListFromServer(const std::optional<std::string>& user,
                                  std::function<void(std::optional<std::vector<ServerDeviceInfo>>)> completion);
    // True at once when the partner is known to have end-to-end devices;
    // else reads the server's list, stores the answer and hands it on.
    void checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(const std::string& user,
                                                           std::function<void(bool)> completion);

    // ---- presence ----
    // Publications return at once and report nothing. They run in call order
    // on the engine's one publication queue (shared with roster changes), so
    // an older presence never overwrites a newer one; each tells the delegate
    // pepStateCouldHaveChanged with the own user. Dropped while stopped, and
    // dropped when the session ended before their turn. Setting the global
    // state also resets the automatic state to online without text or date.
    void updateOwnPEPStatus(const PEPState& pepState);  // unknown is never published
    void updateOwnPEPStatus(int32_t status, const std::optional<std::string>& statusText);
    void updateOwnAutoPEPStatus(int32_t status, const std::optional<std::string>& statusText, ChatDate validUntil);
    void updatePhoneStatus(PEPPhoneState status, std::optional<ChatDate> validUntil);
    using PepStateInfoCompletion = std::function<void(KitResult<PEPStateInfo, PepStateLoadingError>)>;
    // The completion runs exactly once: at once on the caller's thread for an
    // empty name (invalidUser, also while stopped) or a stopped engine
    // (invalidAppState), else on the presence queue's worker; loads run one
    // at a time, the next after the completion returned. A load whose
    // session ended before its turn answers invalidAppState; one that
    // outlasts taskTimeout answers unexpectedError on the main queue.
    void pepStateInfo(const std::string& user, PepStateInfoCompletion completion);
    // The manual part of pepStateInfo, none on any failure.
    void pepStatus(const std::string& user, std::function<void(std::optional<PEPState>)> completion);

    // ---- roster ----
    // Synchronous; none while stopped, for no entry or a text that is no
    // JSON object.
    std::optional<RosterDataModel> getRosterItem(const std::string& otherUser);
    // Changes run in call order on the publication queue; dropped while
    // stopped or when the session ended before their turn. Adding and
    // subscribing then hand the roster to the server; answering does not.
    void addToRoster(const std::string& otherUser, const std::string& name, const std::vector<std::string>& groups);
    void subscribeToRoster(const std::string& otherUser, const std::string& name,
                           const std::vector<std::string>& groups, const std::string& message);
    void ackSubscriptionRequest(const std::string& user, bool doAck);

    // ---- device and pre-key maintenance ----
    // Stopped: log and succeed at once on the caller's thread. Else on the
    // global queue: 0, 100, 101 succeed, any other code fails with
    // DazErerError withCode and the library's text.
    void validePreKeys(std::function<void(KitResult<std::monostate>)> completion);
    void updatePrekeys(std::function<void(KitResult<std::monostate>)> completion);
    void checkCleanDeviceBundleData(std::function<void(KitResult<std::monostate>)> completion);
    // Empty list: missingTask at once. Else on the global queue: code 2 is
    // true (repaired), 0 false, anything else withStatusCode.
    void checkAndRepairServerDeviceData(const std::vector<CheckAndRepairTask>& tasks,
                                        std::function<void(HandlerResult<bool>)> completion);
    static int32_t checkAndRepairFlags(const std::vector<CheckAndRepairTask>& tasks);  // 0 for none
    // Serialised on rescanQueue; for the own address the delegate hears
    // ownDeviceLimitReached at kOwnDeviceLimit known devices or more.
    static constexpr std::size_t kOwnDeviceLimit = 6;
    void rescanUserDevices(const std::optional<std::string>& user);
    void rekeyDevice(const std::string& userId, const std::string& deviceId);
    // Has the library offer again the received messages it still keeps;
    // nothing while stopped.
    void retryReceivedMessages();
    // Synchronous; nothing while stopped or for no id.
    void removeDeviceAndPrekeyBundle(const std::optional<std::string>& deviceID);

    // ---- for the engine's other parts ----
    // Runs `action` now when started (then drains the deferred work), else
    // queues it; log-off drops what is queued.
    void runWhenStarted(std::function<void()> action);
    // Runs `work` on the global queue if this session is still started then.
    void runInSession(std::function<void()> work);
    AsyncTaskQueue& rescanQueue() { return rescanQueue_; }
    AsyncTaskQueue& pepStateQueue() { return pepStateQueue_; }
    ChatEngineBridge& bridge() { return *bridge_; }

    // The HTTP helper's and the callbacks' bodies (the installed blocks call
    // them; public so a bridge double can drive them directly).
    int32_t httpHelper(const std::string& path, const std::string& method, const AppInterfaceBridge::Text& body,
                       AppInterfaceBridge::Text& response);
    int32_t receiveCallback(const AppInterfaceBridge::Text& descriptor, const AppInterfaceBridge::Text& attachment,
                            const AppInterfaceBridge::Text& attributes);
    void stateReportCallback(int64_t id, int32_t code, const std::string& info);
    void notifyCallback(int32_t type, const AppInterfaceBridge::Text& user, const AppInterfaceBridge::Text& data);

private:
    // The steps of start, in its order.
    std::optional<MessageHandlerError> claimStart(uint64_t& attempt);
    void watchDatabaseLock(const SetupData& setupData);
    void reportSlowStart(uint64_t attempt);
    void markFirstQueryStart();
    MessageHandlerError failStart(const std::optional<KitError>& error, int result);
    void finishStart(const SetupData& setupData, int result);
    void setStarted(bool value);
    void setConnected(bool value);
    void runQueuedCallbacks();
    void wakeUpDatabaseLock();
    void runStoredMessageQuery(std::function<void(QurryResult)> completion);
    void completeWaiting(std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>> list,
                         std::optional<MessageHandlerError> error);
    void installStateBlock();
    // Runs `work` on the publication queue if this session is still started
    // then; dropped at once when stopped.
    void runPublication(std::function<void()> work);
    void runPreKeyOperation(const char* stoppedText, int32_t (ChatEngineBridge::*operation)(),
                            std::function<void(KitResult<std::monostate>)> completion);
    std::optional<uint64_t> currentSession() const;
    bool inSession(uint64_t session) const;
    std::shared_ptr<MessageHandlerDelegate> delegate() const;
    // Runs `work` for a queued task and releases the queue when it ends, or
    // after taskTimeout_ on the main queue: then `onTimeout` runs instead of
    // what work hands back (its finishing step) and that step is dropped.
    void runBoundedTask(AsyncTask::TaskController task, std::function<std::function<void()>()> work,
                        std::function<void()> onTimeout);

    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<ChatEngineBridge> bridge_;
    std::shared_ptr<platform::DefaultsSuite> defaults_;
    std::function<ChatDate()> now_;
    platform::Clock::duration startupTimeout_;
    platform::Clock::duration httpTimeout_;
    platform::Clock::duration taskTimeout_;
    AsyncTaskQueue rescanQueue_;
    AsyncTaskQueue pepStateQueue_;
    platform::DispatchQueue publicationQueue_;
};

}  // namespace dazererkit
