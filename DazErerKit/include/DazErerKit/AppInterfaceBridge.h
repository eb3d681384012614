#pragma once
// The chat module's one way into the messaging library. It holds the full
// engine of the process (built by start, destroyed by logoff or delete),
// carries the engine's callbacks upward to the blocks set here, exposes the
// engine's operations, and offers a one-shot limited engine for work outside
// the application's chat (publish the own status, send one message, decrypt
// one pushed message).
//
// Threads and life: every call may come from any thread. An operation keeps
// the engine it works on alive until it returns; start, logoff and delete
// run one at a time, and logoff and delete wait for running operations
// before they destroy the engine. Without an engine every operation returns
// its neutral result (NOT_INITIALIZED for the connection state, empty texts
// and lists, none) and touches nothing. Never call start, logoff or delete
// from a block: the blocks run on the engine's threads, which these join.
//
// Blocks: the receive and state blocks run on the engine's command thread,
// the notify block on the XMPP receive thread, the log block on any thread
// under the library logger's lock (it must not log through the library).
// They may be replaced at any time; every callback copies the current block
// under a lock and calls the copy. Texts from the library that are not
// valid UTF-8 reach the blocks as none.
//
// Errors: library codes (dazerer/Constants.h); start reports its failures
// also as a KitError in kAppInterfaceBridgeErrorDomain. Nothing throws.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/BoolWrapper.h"
#include "DazErerKit/ChatDate.h"
#include "DazErerKit/DeviceInfo.h"
#include "DazErerKit/ExtendedSetupData.h"
#include "DazErerKit/GlobalPEPStateWrapper.h"
#include "DazErerKit/KitError.h"
#include "DazErerKit/LimitedMessageResultInternal.h"
#include "DazErerKit/PreparedMessageDataBridge.h"
#include "DazErerKit/ServerDeviceInfo.h"
#include "DazErerKit/SetupData.h"

namespace duzi {
class AppInterface;
class ChatMain;
class Transport;
}  // namespace duzi

namespace dazererkit {

inline constexpr const char* kAppInterfaceBridgeErrorDomain = "org.calvoria.chat.AppInterfaceBridge";

class AppInterfaceBridge {
public:
    using Text = std::optional<std::string>;
    using LoggingFunc = std::function<void(const std::string& tag, const std::string& line)>;
    // (message descriptor, attachment descriptor, message attributes) ->
    // 0 when the message was taken; any other status keeps it in the
    // library for retryReceivedMessages.
    using ReceiveCallback = std::function<int32_t(const Text& descriptor, const Text& attachment, const Text& attributes)>;
    using StateReportCallback = std::function<void(int64_t id, int32_t code, const std::string& info)>;
    using NotifyCallback = std::function<void(int32_t type, const Text& name, const Text& json)>;
    // (path, method, body, out: response) -> HTTP status (negative: no
    // exchange took place). Returns when the request has ended.
    using HttpHelperFunc =
        std::function<int32_t(const std::string& path, const std::string& method, const Text& body, Text& response)>;

    AppInterfaceBridge() = delete;

    // ---- blocks ----
    static void setLoggingFunc(LoggingFunc block);  // then logs "Logging Function was Updated"
    static LoggingFunc loggingFunc();
    static void setReceiveCallback(ReceiveCallback block);
    static ReceiveCallback receiveCallback();
    static void setStateReportCallback(StateReportCallback block);
    static StateReportCallback stateReportCallback();
    static void setNotifyCallback(NotifyCallback block);
    static NotifyCallback notifyCallback();
    static void setHttpHelperFunc(HttpHelperFunc block);
    static HttpHelperFunc httpHelperFunc();

    // ---- start-up and end ----
    // 0 started with the stored identity, 1 started with a new identity and
    // a newly registered device; -2 the ratchet store does not open (also
    // for a pass phrase under 32 bytes), -1 any later failure. Every failure
    // sets *error when given and leaves no engine. An engine held from an
    // earlier start is stopped and destroyed first. Blocks until connected,
    // registered and the own devices rescanned.
    static int startWithSetupData(const SetupData& setup, const ExtendedSetupData& extended,
                                  std::optional<KitError>* error = nullptr);
    // Stops and destroys the full engine; removes nothing.
    static void deleteEngine();
    // With remove: the own device and its key bundle leave the servers and
    // the ratchet database and its raw store are deleted. Then the engine is
    // destroyed either way.
    static void logoffFromChatWithDBName(const std::string& dbName, bool removeDevice);

    // 1..6 unchanged, anything else 0 (no library lines).
    static int32_t duziLogLevelForLogLevel(int level);
    static void updateLogLevel(int level);
    // The CA list against which the chat server's certificate is verified
    // at the next start (the system's store when empty).
    static void setTrustedCaFile(const std::string& caFile);

    // Makes the XMPP client of every later start (full and limited) on the
    // engine's transport; none restores the library's client on gloox.
    using ChatClientFactory = std::function<std::unique_ptr<duzi::ChatMain>(duzi::Transport* transport)>;
    static void setChatClientFactory(ChatClientFactory factory);

    static bool unlimitedActive();
    static bool limitedActive();

    // Holds an engine built elsewhere (tools and tests) as the full engine,
    // after destroying the one held; client is the engine's XMPP client or
    // null.
    static void adoptEngine(std::unique_ptr<duzi::AppInterface> engine, duzi::ChatMain* client);

    // ---- messages ----
    // None with *error (code: the library's, "a Error in Prepairing Message")
    // when the library's code is negative; also none without an engine.
    static std::optional<std::vector<PreparedMessageDataBridge>> prepareMessage(
        const Text& descriptor, const Text& attachmentDescriptor, const Text& attributes, int32_t messageType,
        std::optional<KitError>* error = nullptr);
    static int32_t doSendMessages(const std::vector<PreparedMessageDataBridge>& messages);  // jobs queued
    static int32_t removePreparedMessages(const std::vector<uint64_t>& transportIds);       // jobs discarded
    static int32_t receiveMessage(const std::string& descriptor);
    static void retryReceivedMessages();
    static bool queryMessagesSince(ChatDate since);

    // ---- roster ----
    static std::string getRosterItemForOtherUser(const std::string& user);
    static void ackSubscriptionRequest(bool accept, const std::string& user);
    static void subscribeToRosterWithOtherUser(const std::string& user, const std::string& name,
                                               const std::vector<std::string>& groups, const std::string& message);
    static void addToRosterWithOtherUser(const std::string& user, const std::string& name,
                                         const std::vector<std::string>& groups);
    static void synchronizeRooster();

    // ---- connection ----
    static int32_t getServerConnectionState();  // NOT_INITIALIZED (-31) without an engine
    static void disconnectClient();
    static void reConnectClient();
    // -1 never started or logged off, -2 a start left no engine.
    static int32_t setNewClientAuthWithUserId(const std::string& userId, const Text& password);
    static bool configureHeartbeatMonitor(double receiveLoopTimeoutSeconds, double sendBeatsEverySeconds,
                                          int32_t numberOfMissedBeats);

    // ---- own user, devices and keys ----
    static std::string getOwnUser();
    static std::string getOwnDeviceId();
    static std::string getKnownUsers();
    static std::optional<DeviceInfo> getOwnDeviceInfo();
    static std::vector<DeviceInfo> getDeviceInfoforUser(const std::string& user);
    // None when the library's read failed; empty without an engine.
    static std::optional<std::vector<ServerDeviceInfo>> readDeviceListFromServerForUser(const std::string& user);
    static int32_t removeDeviceAndPrekeyBundle(const std::string& deviceId);  // -1 for an empty id
    static void rescanUserDevices(const std::string& user);
    static void reKeyDevice(const std::string& user, const std::string& deviceId);
    static int32_t newPreKeys(int32_t count);
    static int32_t addSignedPreKey();
    static int32_t getNumPreKeys();

    // ---- server device data and the database lock ----
    static int32_t validatePreKeys();
    static int32_t updatePrekeys();
    static int32_t checkCleanDeviceBundleData();
    static int32_t checkAndRepairServerDeviceDataWithTasks(int32_t tasks);
    // Wakes the full engine's and the limited engine's lock waits.
    static void wakeupDatabaseGlobalLock();

    // ---- presence ----
    static int32_t storeGlobalStatusPepWithStatus(int32_t status, const Text& message);
    static int32_t storeAutoGlobalStatusPepWithStatus(int32_t status, const Text& message,
                                                      std::optional<ChatDate> validUntil);
    static int32_t storePhoneStatusPepWithStatus(int32_t status, std::optional<ChatDate> validUntil);
    static std::optional<GlobalPEPStateWrapper> loadGlobalStatusPepForUser(const std::string& user);
    static int32_t pepStateFromInteger(int64_t value);    // 1..3, else 0
    static int32_t phoneStateFromInteger(int64_t value);  // 1..2, else 0

    // ---- errors and texts ----
    static int32_t getErrorCode();
    static Text getErrorInfo();
    static std::string mapErrorCodeToStringWithErrorCode(int32_t code);
    // The text when it is valid UTF-8, else none.
    static Text toText(const std::string& bytes);

    // ---- limited mode ----
    // Builds the process's one limited engine from the stored identity: no
    // device registration, no REST client. connect false: no transport and
    // no XMPP client. 0, or -36 one is held, -33 a store does not open, -1
    // the lock file path is refused, -5 no stored identity, -6 the
    // connection failed or this process's full engine holds the XMPP client,
    // -7 the own roster entry could not be made.
    using LimitedReceive = std::function<int32_t(const std::string&, const std::string&, const std::string&)>;
    using LimitedState = std::function<void(int64_t, int32_t, const std::string&)>;
    using LimitedNotify = std::function<void(int32_t, const std::string&, const std::string&)>;
    static int32_t initializeLimited(const SetupData& setup, LimitedReceive receive, LimitedNotify notify,
                                     LimitedState stateReport, bool connect);
    static int32_t releaseLimited();

    // Publishes the own chosen status over a limited connection.
    static int32_t storeGlobalStatusLimitedWithSetupData(const SetupData& setup, int32_t status,
                                                         const std::string& message);
    // A plain message only: a descriptor asking for a secure one gives -36
    // and nothing is sent.
    static int32_t sendMessageLimitedWithSetupData(const SetupData& setup, const std::string& descriptor,
                                                   const std::string& attachmentDescriptor,
                                                   const std::string& attributes);
    // Waits for the first delivery report of the message (at most
    // limitedWaitLimit, then MESSAGE_HANDLING_TIMEOUT); -10 when nothing was
    // queued.
    static int32_t sendSecureMessageLimitedWithSetupData(const SetupData& setup, const std::string& descriptor,
                                                         const std::string& attachmentDescriptor,
                                                         const std::string& attributes, int32_t messageType);
    // Decrypts one pushed message stanza without connecting and waits for
    // the message with the target id (any message when empty). A time-out
    // of 0 or less waits at most limitedWaitLimit. -56 on time-out (the
    // result's texts none), -21 at once for a stanza that does not parse or
    // has no "message" element.
    static int32_t receiveLimitedWithSetupData(const SetupData& setup, const std::string& stanza,
                                               const std::string& targetMsgId, double timeoutSeconds,
                                               LimitedMessageResultInternal& result);
    // The longest any limited wait lasts (default 120 s).
    static void setLimitedWaitLimit(std::chrono::milliseconds limit);
    // The received-message descriptor of a pushed stanza; none when it does
    // not parse or has no "message" element.
    static std::optional<std::string> limitedDescriptorFromStanza(const std::string& stanza);
};

}  // namespace dazererkit
