#pragma once
// The part of the chat engine facade the chat service drives: start,
// log-off and the connection. MessageHandlerChatEngine hands each call to
// the application's one dazererkit::MessageHandler; unit tests put a
// scripted engine in its place.
//
// Threads: every call may be made from any thread; completions arrive on
// the engine's threads.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DazErerKit/ExtendedSetupData.h"
#include "DazErerKit/MessageHandler.h"
#include "DazErerKit/PEPState.h"
#include "DazErerKit/SetupData.h"

namespace app {

class ChatEngine {
public:
    using Completion = dazererkit::MessageHandler::Completion;
    virtual ~ChatEngine() = default;
    // The library's start result (0 stored identity, 1 new identity, negative: failed).
    virtual dazererkit::HandlerResult<int> start(const dazererkit::SetupData& setupData,
                                                 const dazererkit::ExtendedSetupData& extended) = 0;
    virtual dazererkit::HandlerResult<std::monostate> logOffFromChat(const std::string& storeFileName,
                                                                     bool removeDevice) = 0;
    // No start reaches the library any more in this process.
    virtual void refuseStarts() = 0;
    // A start is running (the first one included, before the engine counts
    // as started).
    virtual bool startupInProgress() const = 0;
    virtual void disconnectClient(double timeoutSeconds, Completion completion) = 0;
    virtual void reConnectClient(double timeoutSeconds, Completion completion) = 0;
    virtual bool started() const = 0;
    // Whether the chat connection is up; engines that cannot tell answer
    // whether they run.
    virtual bool connected() const { return started(); }
    // The library's notifications (presence, subscription requests, health,
    // device scans) and key-server requests go to these handlers, on the
    // library's threads.
    using NotifyHandler = dazererkit::MessageHandler::NotifyHandler;
    using HttpHandler = dazererkit::MessageHandler::HttpHandler;
    virtual void setNotifyHandler(NotifyHandler handler) = 0;
    virtual void setHttpHandler(HttpHandler handler) = 0;
    // The library's own user while started, else "".
    virtual std::string ownUser() = 0;
    virtual void rescanUserDevices(const std::string& user) = 0;
    // A partner's devices as the library knows them (none while stopped),
    // and a new encryption session with one of them. Engines without
    // devices know none and re-key nothing.
    virtual std::vector<dazererkit::DeviceInfo> deviceInfo(const std::string& user) {
        (void)user;
        return {};
    }
    virtual void rekeyDevice(const std::string& user, const std::string& deviceId) {
        (void)user;
        (void)deviceId;
    }
    // Roster: a read (none while stopped or for no entry) and changes that
    // run in call order and are dropped while stopped.
    virtual std::optional<dazererkit::RosterDataModel> getRosterItem(const std::string& otherUser) = 0;
    virtual void addToRoster(const std::string& otherUser, const std::string& name) = 0;
    virtual void subscribeToRoster(const std::string& otherUser, const std::string& name,
                                   const std::string& message) = 0;
    virtual void ackSubscriptionRequest(const std::string& user, bool doAck) = 0;
    // The user's presence record as the server holds it, or why it could
    // not be read; the completion runs once, on any thread.
    virtual void pepStateInfo(const std::string& user, dazererkit::MessageHandler::PepStateInfoCompletion completion) = 0;
    // Publishes the own presence (unknown is never published).
    virtual void updateOwnPEPStatus(const dazererkit::PEPState& state) = 0;
    // Publishes the on-the-phone state; dropped while stopped.
    virtual void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<dazererkit::ChatDate> validUntil) = 0;
    // Checks (and repairs) the own device data on the servers; the
    // completion gets whether something was repaired, once, off the
    // caller's thread (an empty list: missingTask at once).
    using RepairCompletion = std::function<void(dazererkit::HandlerResult<bool>)>;
    virtual void checkAndRepairServerDeviceData(std::vector<dazererkit::CheckAndRepairTask> tasks,
                                                RepairCompletion completion) = 0;
};

class MessageHandlerChatEngine final : public ChatEngine {
public:
    explicit MessageHandlerChatEngine(std::shared_ptr<dazererkit::MessageHandler> handler)
        : handler_(std::move(handler)) {}
    bool connected() const override { return handler_->connected(); }
    dazererkit::HandlerResult<int> start(const dazererkit::SetupData& setupData,
                                         const dazererkit::ExtendedSetupData& extended) override {
        return handler_->start(setupData, extended);
    }
    dazererkit::HandlerResult<std::monostate> logOffFromChat(const std::string& storeFileName,
                                                             bool removeDevice) override {
        return handler_->logOffFromChat(storeFileName, removeDevice);
    }
    void refuseStarts() override { handler_->refuseStarts(); }
    bool startupInProgress() const override { return handler_->startupInProgress(); }
    void disconnectClient(double timeoutSeconds, Completion completion) override {
        handler_->disconnectClient(timeoutSeconds, std::move(completion));
    }
    void reConnectClient(double timeoutSeconds, Completion completion) override {
        handler_->reConnectClient(timeoutSeconds, std::move(completion));
    }
    bool started() const override { return handler_->started(); }
    void setNotifyHandler(NotifyHandler handler) override { handler_->setNotifiyHandler(std::move(handler)); }
    void setHttpHandler(HttpHandler handler) override { handler_->setHttpHandler(std::move(handler)); }
    std::string ownUser() override { return handler_->ownUser(); }
    void rescanUserDevices(const std::string& user) override { handler_->rescanUserDevices(user); }
    std::vector<dazererkit::DeviceInfo> deviceInfo(const std::string& user) override {
        return handler_->deviceInfo(user);
    }
    void rekeyDevice(const std::string& user, const std::string& deviceId) override {
        handler_->rekeyDevice(user, deviceId);
    }
    std::optional<dazererkit::RosterDataModel> getRosterItem(const std::string& otherUser) override {
        return handler_->getRosterItem(otherUser);
    }
    void addToRoster(const std::string& otherUser, const std::string& name) override {
        handler_->addToRoster(otherUser, name, {});
    }
    void subscribeToRoster(const std::string& otherUser, const std::string& name, const std::string& message) override {
        handler_->subscribeToRoster(otherUser, name, {}, message);
    }
    void ackSubscriptionRequest(const std::string& user, bool doAck) override {
        handler_->ackSubscriptionRequest(user, doAck);
    }
    void pepStateInfo(const std::string& user, dazererkit::MessageHandler::PepStateInfoCompletion completion) override {
        handler_->pepStateInfo(user, std::move(completion));
    }
    void updateOwnPEPStatus(const dazererkit::PEPState& state) override { handler_->updateOwnPEPStatus(state); }
    void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<dazererkit::ChatDate> validUntil) override {
        handler_->updatePhoneStatus(status, validUntil);
    }
    void checkAndRepairServerDeviceData(std::vector<dazererkit::CheckAndRepairTask> tasks,
                                        RepairCompletion completion) override;
    const std::shared_ptr<dazererkit::MessageHandler>& handler() const { return handler_; }

private:
    std::shared_ptr<dazererkit::MessageHandler> handler_;
};

// Logs off from the chat once a start running now has ended: a start in
// progress refuses the log-off, or (the first start, before the engine
// counts as started) lets it succeed with nothing to do, and would go on to
// use (and write again) the databases its caller is about to delete. Asks again after each
// `pause` (called between attempts, on the caller's thread) up to
// `attempts` times; the last refusal is returned. Blocks: never on the
// main thread.
dazererkit::HandlerResult<std::monostate> logOffFromChatAfterStart(ChatEngine& engine, const std::string& storeFileName,
                                                                   bool removeDevice, int attempts,
                                                                   const std::function<void()>& pause);

}  // namespace app
