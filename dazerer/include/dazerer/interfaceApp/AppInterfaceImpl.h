#pragma once
// The engine: owner of the ratchet store, the raw-message store, the
// transport, the XMPP client, the optional REST key-server client, the command
// queue with its worker thread, the error texts and the last error.
//
// Life: construct (no thread, no connection), attach transport_, xmppClient_,
// restServer_, ownDeviceId_, notifyToApp_, the lock file; set initDone_ and
// call checkStartRunThread. Jobs queued before that wait and run afterwards.
// The creator stops the XMPP client before destroying the engine; the
// destructor runs every job queued before it, discards the rest (send jobs
// are reported with NOT_INITIALIZED, waiting callers are woken) and joins
// the command thread.
//
// Threads: see AppInterface.h. The cross-process database lock (flock on
// lockFilePath_) brackets every job; a holder that dies releases it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dazerer/ChatMain.h"
#include "dazerer/OmemoMsgData.h"
#include "dazerer/Transport.h"
#include "dazerer/interfaceApp/AppInterface.h"
#include "dazerer/interfaceApp/CmdQueueInfo.h"
#include "dazerer/keymanagment/KeyProvisioningHost.h"
#include "dazerer/storage/RawDataStore.h"
#include "dazerer/storage/SQLiteStoreConv.h"

namespace duzi {

class DuziConversation;
class StoreTransaction;
struct ReceivedDescriptor;

class AppInterfaceImpl : public AppInterface, public KeyProvisioningHost {
public:
    // Seconds since 1970.
    using Clock = std::function<int64_t()>;

    AppInterfaceImpl(const std::string& ownUser, std::unique_ptr<SQLiteStoreConv> store,
                     std::unique_ptr<RawDataStore> rawStore, RECV_FUNC receiveCallback, STATE_FUNC stateReportCallback,
                     NOTIFY_FUNC notifyCallback);
    ~AppInterfaceImpl() override;

    // --- the application interface ---
    std::unique_ptr<PreparedMessageList> prepareMessage(const std::string& messageDescriptor,
                                                        const std::string& attachmentDescriptor,
                                                        const std::string& messageAttributes, int32_t messageType,
                                                        int32_t* result) override;
    int32_t doSendMessages(std::unique_ptr<std::vector<uint64_t>> transportIds) override;
    int32_t removePreparedMessages(std::unique_ptr<std::vector<uint64_t>> transportIds) override;
    int32_t receiveMessage(const std::string& messageEnvelope) override;
    bool queryMessages(int64_t sinceMs) override;
    std::unique_ptr<std::string> getKnownUsers() override;
    const std::string& getOwnUser() const override { return ownUser_; }
    std::unique_ptr<DeviceInfoData> getOwnDeviceInfo() override;
    std::string getOwnDeviceId() const override { return ownDeviceId_; }
    std::unique_ptr<DeviceInfoDataList> getDeviceInfo(const std::string& user) override;
    int32_t newPreKeys(int32_t number) override;
    int32_t addSignedPreKey() override;
    int32_t getNumPreKeys() override;
    void retryReceivedMessages() override;
    int32_t getErrorCode() const override;
    std::string getErrorInfo() const override;
    const std::string& mapErrorCodeToString(int32_t errorCode) const override;
    void rescanUserDevices(const std::string& userName) override;
    void reKeyDevice(const std::string& userName, const std::string& deviceId) override;
    int32_t removeDeviceAndPrekeyBundle(const std::string& deviceId) override;
    std::pair<std::unique_ptr<ServerDeviceList>, int32_t> readDeviceListServer(const std::string& user) override;
    void disconnectClient() override;
    void reConnectClient() override;
    int32_t setNewClientAuth(const std::string& userId, const std::string& password) override;
    int32_t validateOwnDevice() override;
    int32_t validatePreKeys() override;
    int32_t checkCleanDeviceBundleData() override;
    int32_t compareServerDeviceData() override;
    int32_t storeGlobalStatusPep(int32_t status, const std::string& message) override;
    int32_t storeAutoStatusPep(int32_t status, const std::string& message, int64_t validUntil) override;
    int32_t storePhoneStatusPep(int32_t status, int64_t validUntil) override;
    std::unique_ptr<GlobalStatusData_> loadGlobalStatusPep(const std::string& user) override;
    int32_t updatePreKeys() override;
    int32_t checkAndRepairServerDeviceData(int32_t task) override;
    bool enableDatabaseGlobalLocking(bool enable) override;
    int32_t getDatabaseGlobalState() override;
    int32_t setDatabaseGlobalFile(const std::string& path) override;
    void wakeupDatabaseGlobalLock() override;

    // Registers this device and its bundle on the REST key server when the
    // server does not list it; waits for the command thread (before the
    // engine runs: on the caller's thread).
    void synchronizeRestServer(const std::string& hwIdentifier);
    // Rescans every known user, one after the other; a library code.
    int32_t doFullScan();
    // How long a re-key, rescan or REST sync waits for its job (10 min).
    void setDeviceCommandWaitLimit(std::chrono::milliseconds limit) { deviceCommandWaitLimit_ = limit; }
    // Completion of a device command's job: wakes the caller whose request
    // carried this ticket (job sequence), and none that asked later.
    void completeSendAction(int32_t action, int64_t ticket);

    // The user name of an address without domain and resource, as the REST
    // key server names users.
    static std::string localPartOf(const std::string& address);
    // The device id of a key bundle node name ("<bundles node>:<id>"), or
    // empty for any other name.
    static std::string bundleNodeDevice(const std::string& name);

    static std::unique_ptr<std::vector<uint64_t>> extractTransportIds(const PreparedMessageList& prepared);

    // Whether another holder has the database write lock on the file at
    // `path`: 4 while someone holds it, else 2 (free, also when the file is
    // absent or cannot be opened). A shared probe on a descriptor of its own,
    // so it also answers for processes that have no engine.
    static int32_t probeDatabaseLockFile(const std::string& path);

    // --- KeyProvisioningHost and the accessors of the engine's parts ---
    SQLiteStoreConv& getStore() override { return *store_; }
    RawDataStore& getRawStore() { return *rawStore_; }
    bool hasXmppClient() const override { return xmppClient_ != nullptr; }
    ChatMain& xmppClient() override { return *xmppClient_; }
    bool hasRestServer() const override { return restServer_ != nullptr; }
    RestKeyServer& restServer() override { return *restServer_; }
    int64_t currentTimeSeconds() const override { return clock_(); }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The 64-bit random word behind a new transport id (8 bytes of the
    // library's generator unless a test sets a fixed sequence).
    using RandomWord = std::function<uint64_t()>;
    void setRandomWordSource(RandomWord source) { randomWord_ = std::move(source); }
    bool initializationDone() const { return initDone_.load(); }
    bool xmppNotifyToApp() const { return notifyToApp_.load(); }

    // --- command queue (any thread unless told otherwise) ---
    void addMsgInfoToRunQueue(std::unique_ptr<CmdQueueInfo_> job);
    // Takes every job of the list, in order, as one block; the list is left empty.
    void addMsgInfosToRunQueue(CmdQueueList& jobs);
    void checkStartRunThread();
    void stopCommandThread();
    // False while the last job still runs.
    bool cmdQueueEmpty();
    void insertRetryCommand();
    // True on the engine's command thread.
    bool isCommandThread() const;

    // Completion of a waiting re-key (1), rescan (2) or REST sync (3).
    void sendActionCallback(int32_t action);
    // A waiting device request clears its flag before it queues its command,
    // then waits for it; false when the time ran out (or for action 0 and
    // unknown actions).
    void clearSendAction(SendCallbackAction action);
    bool waitForSendAction(SendCallbackAction action, std::chrono::milliseconds timeout);
    // Queues a send job of the given message to the listed devices of one user.
    void queueMessageToSingleUserDevices(const std::string& user, const std::string& messageId,
                                         std::unique_ptr<std::list<std::string>> deviceIds,
                                         const std::string& text2, const std::string& attributes,
                                         const std::string& attachment, const std::string& content,
                                         uint32_t messageType, bool unused, SendCallbackAction action,
                                         int64_t ticket = 0);

    // --- cross-process database lock (command thread) ---
    int32_t lockDatabaseForWrite(bool wait);
    void unlockDatabaseForWrite();
    // How long a waiting lock request tries before it gives up (default
    // 30 s): a job never runs without the lock, a received message then
    // waits in the queue and any other job fails with DATABASE_ERROR.
    void setDatabaseLockWaitLimit(std::chrono::milliseconds limit);

    // Fills the error texts once; the constructor calls it, later calls do nothing.
    void errorMapInitialize();

    void setErrorCode(int32_t code);
    void setErrorInfo(const std::string& info);

    // Attached by the creator before initDone_ is set; read-only afterwards.
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<ChatMain> xmppClient_;
    std::unique_ptr<RestKeyServer> restServer_;
    std::string ownDeviceId_;
    std::atomic<bool> notifyToApp_{true};
    std::atomic<bool> initDone_{false};

private:
    void commandQueueHandler();
    void removeFromCmdQueue();
    void restartIfEnded();
    void runJob(CmdQueueInfo_& job);
    void reportSendResult(const CmdQueueInfo_& job, int32_t code);
    void reportSendRefusal(const CmdQueueInfo_& job);
    void discardJobs(CmdQueueList& jobs);
    bool holdBackLockedOutJob(const CmdQueueInfo_& job);
    int32_t openLockFile();

    // Job bodies of the command thread.
    // Sessions a send job has already read, by partner and device id.
    using LoadedConversations = std::map<std::pair<std::string, std::string>, std::unique_ptr<DuziConversation>>;
    // A send job of a group of queued sends: its states stored in the
    // group's transaction, its message kept for after the commit.
    struct StagedSend {
        const CmdQueueInfo_* job = nullptr;
        int32_t code = 0;
        std::string errorInfo;
        std::unique_ptr<OmemoMsgData_> message;
        uint32_t messageType = 0;
        // The sessions the group's jobs so far stored in its transaction, as
        // stored: a later job to the same device takes one instead of
        // reading and parsing its record again.
        LoadedConversations* sessions = nullptr;
    };
    // What sendMessageToUser returns for a job of a group that must run on
    // its own (a new session waits for a server); no error code has this
    // value.
    static constexpr int32_t kSendAlone = INT32_MIN;
    // Send jobs queued one behind the other share one transaction and one
    // commit; none is sent or reported before that commit. A failed job rolls
    // the group back, and its jobs run again one by one.
    void processSendJobs(const CmdQueueInfo_& job);
    // Commits the group's transaction, then sends and reports the jobs in
    // order; a failed commit reports every job of the group failed.
    // False when the commit failed.
    bool finishSends(StoreTransaction& group, std::vector<StagedSend>& staged);
    void endSendJob(const CmdQueueInfo_& job, int32_t code);
    // staged: the job is one of a group (see processSendJobs).
    int32_t sendMessageToUser(const CmdQueueInfo_& job, StagedSend* staged = nullptr);
    void processMessageRaw(const CmdQueueInfo_& job);
    // The steps of processMessageRaw, each false (or empty) once the
    // message is done with: dropped, refused and reported, or left for its
    // retry.
    struct ReceivedMessage;
    using StagedMessages = std::vector<std::unique_ptr<ReceivedMessage>>;
    // Decrypts and stores one message without committing. Staged: added to
    // staged; Done: dropped, refused and reported, or left for its retry;
    // Rerun: a message of a group failed after its first write, and the
    // group's transaction must be rolled back (nothing of it was reported).
    enum class Staging { Staged, Done, Rerun };
    Staging stageReceived(const CmdQueueInfo_& job, StagedMessages& staged);
    // Rolls staged back, stages its messages again and commits them, then
    // runs failed alone.
    void stageAgainAndRunAlone(StagedMessages& staged, const CmdQueueInfo_& failed);
    // Commits the staged messages' one transaction, then delivers them in
    // order; a failed commit leaves them all for their retry.
    void finishReceived(StagedMessages& staged);
    // The session of sender's device as the group's last message from it
    // stored it, taken from that message; null when none is staged.
    static std::unique_ptr<DuziConversation> takeStagedSession(StagedMessages& staged, const std::string& sender,
                                                               const std::string& deviceId);
    // The next job of the group that current (the job now running) begins:
    // the job of its command queued right behind it, taken out of the queue
    // into taken (where it lives until the group ends); null when there is
    // none or the group, grouped jobs so far, is full.
    const CmdQueueInfo_* nextOfGroup(const CmdQueueInfo_& current, size_t grouped,
                                     std::vector<std::unique_ptr<CmdQueueInfo_>>& taken);
    std::optional<ReceivedDescriptor> parseReceivedRaw(const CmdQueueInfo_& job);
    bool readReceivedFields(ReceivedMessage& message);
    bool checkReceivedSender(ReceivedMessage& message);
    // Opens the message's transaction (alone) and stores its hash, the
    // duplicate check.
    bool beginReceived(ReceivedMessage& message);
    bool decodeReceivedKeys(ReceivedMessage& message);
    bool decryptReceived(ReceivedMessage& message, std::string& text, std::string& subject, std::string& supplement);
    int32_t decryptReceivedPlain(ReceivedMessage& message, std::string& plain);
    // Refuses a message that is too old or whose identifier is no UUID.
    bool checkReceivedAge(ReceivedMessage& message);
    // Rolls back, reports and logs a message that failed with code.
    void failReceived(ReceivedMessage& message, int32_t code);
    CmdQueueInfo_ receivedDelivery(const ReceivedMessage& message, std::string& text, const std::string& subject,
                                   const std::string& supplement);
    bool storeReceived(ReceivedMessage& message, std::string& text, const std::string& subject,
                       const std::string& supplement);
    void checkPreKeysAfterReceive(ReceivedMessage& message);
    void notifySignedPreKeySession(ReceivedMessage& message);
    void refuseReceived(ReceivedMessage& message, const std::string& text, const std::string& device, int32_t code);
    void processMessagePlain(const CmdQueueInfo_& job);
    // The raw row of a delivered message is deleted in a batch: while more
    // jobs wait, the deletes are gathered and run in one transaction of the
    // raw store when the queue runs empty (or the batch is full), before the
    // queue counts as empty. A crash in between leaves rows whose retry meets
    // the stored message hash and is reported as a duplicate.
    void deferRawDelete(int64_t sequence);
    // The raw row of a received message, or the envelope kept in its place,
    // no longer needed.
    void forgetReceivedRaw(int64_t sequence);
    // Keeps an envelope the raw store refused; its sequence number.
    int64_t holdUnstoredReceived(const std::string& envelope);
    void flushRawDeletes();
    void flushRawDeletesWhenIdle();
    void reKeyDeviceCommand(const CmdQueueInfo_& job);
    void rescanUserDevicesCommand(const CmdQueueInfo_& job);
    void synchronizeRestServerCommand(const CmdQueueInfo_& job);

    // Message preparation, sending and receiving.
    int32_t prepareMessageInternal(const std::string& messageDescriptor, const std::string& attachmentDescriptor,
                                   const std::string& messageAttributes, int32_t messageType,
                                   PreparedMessageList& result);
    int32_t parseMsgDescriptor(const std::string& messageDescriptor, std::string& address, std::string& msgId,
                               std::string& content, std::string& subject, bool& secure);
    // ownIds, where given, receives the own account's stored device ids when
    // the partner's were read with them in one read; it stays empty when
    // they were not, and the caller reads them itself.
    int32_t collectReceiverDevices(const std::string& address, DeviceInfoDataList& devices,
                                   std::optional<std::list<std::string>>* ownIds);
    // The devices of user among ids (stored device ids) whose sessions hold
    // the partner's identity.
    std::unique_ptr<DeviceInfoDataList> deviceInfoOf(const std::string& user, const std::list<std::string>& ids);
    // Parks the job under a transport id that is free and not the plain
    // message's; returns the id.
    uint64_t queuePreparedMessage(std::unique_ptr<CmdQueueInfo_> job, uint64_t countAndType);
    // loaded (may be null) holds sessions the caller read for this job (in
    // a group: the group's, where the states it stores are left); they are
    // used instead of reading them again. transaction (may be null) is
    // the caller's open store transaction, in which the new states are
    // stored; without one the states get a transaction of their own. Either
    // way they are committed before the message goes out.
    int32_t sendMessageExisting(const CmdQueueInfo_& job, LoadedConversations* loaded = nullptr,
                                StoreTransaction* transaction = nullptr, StagedSend* staged = nullptr);
    int32_t buildOmemoKeyData(const std::string& key, DuziConversation& conv, EncryptedKey& encryptedKey,
                              uint32_t messageType);
    // Base64 through the reusable work buffer.
    std::string encodeB64(const std::string& data);
    void processPlainMessage(const CmdQueueInfo_& job, const ReceivedDescriptor& descriptor, const std::string& msgId,
                             const std::string& sender, const std::string& content);
    void reportReceiveError(const std::string& sender, const std::string& deviceId, const std::string& msgId,
                            const std::string& failure, int32_t code, int32_t kind);

    // Device lists and the own device's checks.
    std::unique_ptr<ServerDeviceList> readDeviceListServerRest(const std::string& user);
    std::unique_ptr<ServerDeviceList> readDeviceListServerXmpp(const std::string& user);
    int32_t validateOwnDeviceRest();
    int32_t validateOwnDeviceXmpp();
    int32_t checkAndRepairServerDeviceId();
    // Queues the device command and waits until its job completed; false
    // when refused (command thread) or the wait ran out.
    bool runDeviceCommand(std::unique_ptr<CmdQueueInfo_> job, SendCallbackAction action, std::mutex& kindLock);
    void runRestSync(const std::string& hwIdentifier);
    // Whether a periodic step is due at engine-clock second now: never done
    // (INT64_MIN), the clock went back, or interval seconds have passed.
    static bool isDue(int64_t last, int64_t now, int64_t interval)
    {
        return last == INT64_MIN || now < last || now - last >= interval;
    }

    std::chrono::milliseconds deviceCommandWaitLimit_{std::chrono::minutes(10)};
    int64_t nextTicket_[4] = {0, 0, 0, 0};
    int64_t completedTicket_[4] = {0, 0, 0, 0};
    RandomWord randomWord_;
    // Engine-clock second of prepare's last signed pre-key check; the
    // lowest value: none yet.
    std::atomic<int64_t> signedPreKeyCheckedAt_{INT64_MIN};
    bool reKeyDone_ = false;
    bool rescanDone_ = false;
    bool syncDone_ = false;
    bool errorMapInitialized_ = false;
    std::atomic<bool> globalLockingEnabled_{false};
    std::atomic<bool> databaseLocked_{false};
    std::atomic<bool> commandThreadActive_{false};
    bool commandLoopRunning_ = false;

    std::string lockFilePath_;
    int lockFd_ = -1;
    std::chrono::milliseconds lockWaitLimit_{30000};
    uint64_t lockWakeups_ = 0;
    mutable std::mutex lockFileMutex_;
    std::condition_variable lockFileCondition_;

    std::string ownUser_;
    std::unique_ptr<SQLiteStoreConv> store_;
    std::unique_ptr<RawDataStore> rawStore_;
    // Guards rawDeletes_, and keeps an insert of the network thread out of
    // the command thread's batch transaction on the same connection.
    std::mutex rawStoreMutex_;
    std::vector<int64_t> rawDeletes_;
    // Under rawStoreMutex_: received envelopes the raw store could not take
    // (a full disk), under negative sequence numbers in place of a raw row,
    // until the application takes them; their bytes, for the bound.
    std::map<int64_t, std::string> unstoredReceived_;
    int64_t lastUnstoredSequence_ = 0;
    size_t unstoredBytes_ = 0;
    Clock clock_;

    std::mutex reKeyMutex_, rescanMutex_, syncMutex_;
    std::mutex actionMutex_;
    std::condition_variable actionCondition_;
    std::condition_variable queueEmptyCondition_;

    mutable std::mutex errorMutex_;
    int32_t errorCode_ = 0;
    std::string errorInfo_;

    std::unique_ptr<uint8_t[]> b64Buffer_;
    size_t b64BufferSize_ = 0;
    // The session the last job stored and committed, as stored: the next
    // job for the same device takes it instead of parsing the same record
    // again, when the record read then is still what it stored. Only the
    // command thread uses it.
    std::unique_ptr<DuziConversation> keptSession_;
    // When the receive job last purged old message hashes and used pre-key
    // ids (seconds of the engine's clock); only the command thread uses it.
    int64_t lastReceivePurge_ = 0;
    // Engine-clock second of the receive path's last count of the one-time
    // pre-keys; the lowest value: none yet.
    int64_t lastPreKeyCount_ = INT64_MIN;
    std::map<int32_t, std::string> errorCodeMap_;

    std::mutex commandQueueMutex_;
    CmdQueueList commandQueue_;
    std::mutex threadStartMutex_;
    std::condition_variable commandQueueCondition_;
    std::thread commandThread_;
    std::atomic<std::thread::id> commandThreadId_{};
};

} // namespace duzi
