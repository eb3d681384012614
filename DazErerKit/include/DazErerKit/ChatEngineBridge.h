/*
 * Declares the calls the chat engine may make on the messaging library, once as an abstract class
 * and once as the class that implements them for the real library. An outgoing message takes two
 * steps: prepareMessage builds a list of prepared entries from a descriptor, and doSendMessages
 * takes such a list. Incoming traffic has no return path here and arrives through the blocks
 * handed to the setters. Neither class has a data member, so the state behind the calls belongs to
 * the implementation, and two AppInterfaceBridgeEngine objects act on the same library.
 */
#pragma once
// What the chat engine (MessageHandler) uses of the messaging library, as an
// interface, so the engine can run on the real bridge or, in tests, on a
// fake that fires the library's callbacks from threads of its own.
// AppInterfaceBridgeEngine forwards every call to AppInterfaceBridge.
//
// Promises are those of AppInterfaceBridge: any thread may call; callbacks
// run on the library's threads; codes are the library's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/AppInterfaceBridge.h"

namespace dazererkit {

// Each method but retryReceivedMessages() is pure, so a new pure method here stops every
// implementing class, test fakes included, from being instantiated until it is added there too.
class ChatEngineBridge {
public:
    // Virtual because an implementation may be destroyed through a pointer to this class, which
    // would otherwise be undefined behaviour.
    virtual ~ChatEngineBridge() = default;

    // blocks
    virtual void setHttpHelperFunc(AppInterfaceBridge::HttpHelperFunc block) = 0;
    virtual void setReceiveCallback(AppInterfaceBridge::ReceiveCallback block) = 0;
    virtual void setStateReportCallback(AppInterfaceBridge::StateReportCallback block) = 0;
    virtual void setNotifyCallback(AppInterfaceBridge::NotifyCallback block) = 0;

    // start-up and end
    virtual int startWithSetupData(const SetupData& setup, const ExtendedSetupData& extended,
                                   std::optional<KitError>* error) = 0;
    virtual void logoffFromChatWithDBName(const std::string& dbName, bool removeDevice) = 0;
    // Both arguments are plain texts, so swapping them compiles without a complaint.
    virtual int32_t setNewClientAuthWithUserId(const std::string& userId, const std::string& password) = 0;
    virtual std::string getOwnUser() = 0;
    // The int32_t results of the other calls carry no text; this gives the text for one of them.
    virtual std::string mapErrorCodeToStringWithErrorCode(int32_t code) = 0;
    // Takes and returns nothing, so it can be wrapped directly as a DBLockChangeObserver action.
    // Such an action runs on the global queue, concurrently with its owner.
    virtual void wakeupDatabaseGlobalLock() = 0;

    // connection and stored messages
    virtual int32_t getServerConnectionState() = 0;
    // The result is only a bool; the messages themselves are not handed back here.
    virtual bool queryMessagesSince(ChatDate since) = 0;
    // Neither this nor reConnectClient() reports an outcome; getServerConnectionState() is the
    // call that reads the state.
    virtual void disconnectClient() = 0;
    virtual void reConnectClient() = 0;

    // messages
    virtual std::optional<std::vector<PreparedMessageDataBridge>> prepareMessage(
        const std::string& descriptor, const AppInterfaceBridge::Text& attachmentDescriptor,
        const AppInterfaceBridge::Text& attributes, int32_t messageType, std::optional<KitError>* error) = 0;
    // One code answers for the whole list, so it does not say which entry it concerns. The list is
    // passed by reference and must stay unchanged until the call returns.
    virtual int32_t doSendMessages(const std::vector<PreparedMessageDataBridge>& messages) = 0;

    // devices
    virtual std::vector<DeviceInfo> getDeviceInfoforUser(const std::string& user) = 0;
    virtual std::optional<DeviceInfo> getOwnDeviceInfo() = 0;
    // Unlike getDeviceInfoforUser(), the list is optional, so no answer (none) can be told from an
    // answer without devices (an empty list).
    virtual std::optional<std::vector<ServerDeviceInfo>> readDeviceListFromServerForUser(const std::string& user) = 0;
    virtual std::string getOwnDeviceId() = 0;

    // presence
    virtual int32_t storeGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message) = 0;
    // An end date built with dateWithTimeIntervalSince1970Millis() loses its fraction, and 0
    // becomes none: 1999 ms gives second 1, not 2.
    virtual int32_t storeAutoGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message,
                                                       std::optional<ChatDate> validUntil) = 0;
    virtual int32_t storePhoneStatusPepWithStatus(int32_t status, std::optional<ChatDate> validUntil) = 0;
    virtual std::optional<GlobalPEPStateWrapper> loadGlobalStatusPepForUser(const std::string& user) = 0;

    // roster
    virtual std::string getRosterItemForOtherUser(const std::string& user) = 0;
    // One call for both answers: accept false is the refusal.
    virtual void ackSubscriptionRequest(bool accept, const std::string& user) = 0;
    virtual void subscribeToRosterWithOtherUser(const std::string& user, const std::string& name,
                                                const std::vector<std::string>& groups,
                                                const std::string& message) = 0;
    virtual void addToRosterWithOtherUser(const std::string& user, const std::string& name,
                                          const std::vector<std::string>& groups) = 0;
    virtual void synchronizeRooster() = 0;

    // device and pre-key maintenance
    virtual int32_t validatePreKeys() = 0;
    virtual int32_t updatePrekeys() = 0;
    virtual int32_t checkCleanDeviceBundleData() = 0;
    virtual int32_t checkAndRepairServerDeviceDataWithTasks(int32_t tasks) = 0;
    virtual void rescanUserDevices(const std::string& user) = 0;
    // The user comes before the device id and both are texts, so a swapped pair is not caught by
    // the compiler.
    virtual void reKeyDevice(const std::string& user, const std::string& deviceId) = 0;
    virtual int32_t removeDeviceAndPrekeyBundle(const std::string& deviceId) = 0;
    // Requeues the received messages the library keeps (not yet taken).
    virtual void retryReceivedMessages() {}
};

// The process's one library instance behind AppInterfaceBridge.
class AppInterfaceBridgeEngine final : public ChatEngineBridge {
public:
    // The override marks matter: if a signature changes in the base class only, the build fails
    // here instead of leaving a separate, unrelated method.
    void setHttpHelperFunc(AppInterfaceBridge::HttpHelperFunc block) override;
    void setReceiveCallback(AppInterfaceBridge::ReceiveCallback block) override;
    void setStateReportCallback(AppInterfaceBridge::StateReportCallback block) override;
    void setNotifyCallback(AppInterfaceBridge::NotifyCallback block) override;
    int startWithSetupData(const SetupData& setup, const ExtendedSetupData& extended,
                           std::optional<KitError>* error) override;
    void logoffFromChatWithDBName(const std::string& dbName, bool removeDevice) override;
    int32_t setNewClientAuthWithUserId(const std::string& userId, const std::string& password) override;
    std::string getOwnUser() override;
    std::string mapErrorCodeToStringWithErrorCode(int32_t code) override;
    void wakeupDatabaseGlobalLock() override;
    int32_t getServerConnectionState() override;
    bool queryMessagesSince(ChatDate since) override;
    void disconnectClient() override;
    void reConnectClient() override;
    std::optional<std::vector<PreparedMessageDataBridge>> prepareMessage(
        const std::string& descriptor, const AppInterfaceBridge::Text& attachmentDescriptor,
        const AppInterfaceBridge::Text& attributes, int32_t messageType, std::optional<KitError>* error) override;
    int32_t doSendMessages(const std::vector<PreparedMessageDataBridge>& messages) override;
    std::vector<DeviceInfo> getDeviceInfoforUser(const std::string& user) override;
    std::optional<DeviceInfo> getOwnDeviceInfo() override;
    std::optional<std::vector<ServerDeviceInfo>> readDeviceListFromServerForUser(const std::string& user) override;
    std::string getOwnDeviceId() override;
    int32_t storeGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message) override;
    int32_t storeAutoGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message,
                                               std::optional<ChatDate> validUntil) override;
    int32_t storePhoneStatusPepWithStatus(int32_t status, std::optional<ChatDate> validUntil) override;
    std::optional<GlobalPEPStateWrapper> loadGlobalStatusPepForUser(const std::string& user) override;
    std::string getRosterItemForOtherUser(const std::string& user) override;
    void ackSubscriptionRequest(bool accept, const std::string& user) override;
    void subscribeToRosterWithOtherUser(const std::string& user, const std::string& name,
                                        const std::vector<std::string>& groups, const std::string& message) override;
    void addToRosterWithOtherUser(const std::string& user, const std::string& name,
                                  const std::vector<std::string>& groups) override;
    void synchronizeRooster() override;
    int32_t validatePreKeys() override;
    int32_t updatePrekeys() override;
    int32_t checkCleanDeviceBundleData() override;
    int32_t checkAndRepairServerDeviceDataWithTasks(int32_t tasks) override;
    void rescanUserDevices(const std::string& user) override;
    void reKeyDevice(const std::string& user, const std::string& deviceId) override;
    int32_t removeDeviceAndPrekeyBundle(const std::string& deviceId) override;
    // Must stay overridden: the base version has an empty body, so without this line calls through
    // ChatEngineBridge would still compile but do nothing.
    void retryReceivedMessages() override;
};

}  // namespace dazererkit
