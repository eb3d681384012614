#pragma once
// The secure messaging engine as the application sees it. AppInterfaceImpl
// is the one implementation.
//
// Threads:
// - receiveCallback_ and stateReportCallback_ run on the engine's command
//   thread, in job order; the next job waits until they return.
// - notifyCallback_ runs on the XMPP client's receive thread (only the notice
//   about a signed pre-key used to set up a session comes on the command
//   thread); it must return quickly, no message is received meanwhile.
// - Everything else runs on the caller's thread. Operations that wait for the
//   command thread refuse on it (an error line and WRONG_THREAD, or an
//   immediate return).
// - Callbacks must not call back into the engine's waiting operations, and the
//   log callback must never log through the library.
//
// Errors: library codes (dazerer/Constants.h): 0 success, negative failure.
// Nothing throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dazerer/GlobalStatusData.h"
#include "dazerer/interfaceApp/EngineRecords.h"

namespace duzi {

// (message descriptor, attachment descriptor, message attributes) -> status,
// 0 when the application took the message.
using RECV_FUNC = std::function<int32_t(const std::string&, const std::string&, const std::string&)>;
// (message or transport id, status code, state JSON)
using STATE_FUNC = std::function<void(int64_t, int32_t, const std::string&)>;
// (notification type, name, notification JSON)
using NOTIFY_FUNC = std::function<void(int32_t, const std::string&, const std::string&)>;

class AppInterface {
public:
    AppInterface(RECV_FUNC receiveCallback, STATE_FUNC stateReportCallback, NOTIFY_FUNC notifyCallback)
        : receiveCallback_(std::move(receiveCallback)), stateReportCallback_(std::move(stateReportCallback)),
          notifyCallback_(std::move(notifyCallback))
    {
    }
    virtual ~AppInterface() = default;
    AppInterface(const AppInterface&) = delete;
    AppInterface& operator=(const AppInterface&) = delete;

    virtual std::unique_ptr<PreparedMessageList> prepareMessage(const std::string& messageDescriptor,
                                                                const std::string& attachmentDescriptor,
                                                                const std::string& messageAttributes,
                                                                int32_t messageType, int32_t* result) = 0;
    virtual int32_t doSendMessages(std::unique_ptr<std::vector<uint64_t>> transportIds) = 0;
    virtual int32_t removePreparedMessages(std::unique_ptr<std::vector<uint64_t>> transportIds) = 0;
    virtual int32_t receiveMessage(const std::string& messageEnvelope) = 0;
    virtual bool queryMessages(int64_t sinceMs) = 0;
    virtual std::unique_ptr<std::string> getKnownUsers() = 0;
    virtual const std::string& getOwnUser() const = 0;
    virtual std::unique_ptr<DeviceInfoData> getOwnDeviceInfo() = 0;
    virtual std::string getOwnDeviceId() const = 0;
    virtual std::unique_ptr<DeviceInfoDataList> getDeviceInfo(const std::string& user) = 0;
    virtual int32_t newPreKeys(int32_t number) = 0;
    virtual int32_t addSignedPreKey() = 0;
    virtual int32_t getNumPreKeys() = 0;
    virtual void retryReceivedMessages() = 0;
    virtual int32_t getErrorCode() const = 0;
    // A copy: the text may be rewritten by another thread at any time.
    virtual std::string getErrorInfo() const = 0;
    virtual const std::string& mapErrorCodeToString(int32_t errorCode) const = 0;
    virtual void rescanUserDevices(const std::string& userName) = 0;
    virtual void reKeyDevice(const std::string& userName, const std::string& deviceId) = 0;
    virtual int32_t removeDeviceAndPrekeyBundle(const std::string& deviceId) = 0;
    virtual std::pair<std::unique_ptr<ServerDeviceList>, int32_t> readDeviceListServer(const std::string& user) = 0;
    virtual void disconnectClient() = 0;
    virtual void reConnectClient() = 0;
    virtual int32_t setNewClientAuth(const std::string& userId, const std::string& password) = 0;
    virtual int32_t validateOwnDevice() = 0;
    virtual int32_t validatePreKeys() = 0;
    virtual int32_t checkCleanDeviceBundleData() = 0;
    virtual int32_t compareServerDeviceData() = 0;
    virtual int32_t storeGlobalStatusPep(int32_t status, const std::string& message) = 0;
    virtual int32_t storeAutoStatusPep(int32_t status, const std::string& message, int64_t validUntil) = 0;
    virtual int32_t storePhoneStatusPep(int32_t status, int64_t validUntil) = 0;
    virtual std::unique_ptr<GlobalStatusData_> loadGlobalStatusPep(const std::string& user) = 0;
    virtual int32_t updatePreKeys() = 0;
    virtual int32_t checkAndRepairServerDeviceData(int32_t task) = 0;
    virtual bool enableDatabaseGlobalLocking(bool enable) = 0;
    virtual int32_t getDatabaseGlobalState() = 0;
    virtual int32_t setDatabaseGlobalFile(const std::string& path) = 0;
    virtual void wakeupDatabaseGlobalLock() = 0;

    RECV_FUNC receiveCallback_;
    STATE_FUNC stateReportCallback_;
    NOTIFY_FUNC notifyCallback_;
};

} // namespace duzi
