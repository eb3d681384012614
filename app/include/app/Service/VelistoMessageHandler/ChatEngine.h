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
    virtual void disconnectClient(double timeoutSeconds, Completion completion) = 0;
    virtual void reConnectClient(double timeoutSeconds, Completion completion) = 0;
    virtual bool started() const = 0;
    // Hands every health report of the library to `onHealth` (on the
    // library's threads). The notification handling of presence and roster
    // builds on the same handler.
    virtual void setHealthHandler(std::function<void(const dazererkit::HealthStatusModel&)> onHealth) = 0;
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
    dazererkit::HandlerResult<int> start(const dazererkit::SetupData& setupData,
                                         const dazererkit::ExtendedSetupData& extended) override {
        return handler_->start(setupData, extended);
    }
    dazererkit::HandlerResult<std::monostate> logOffFromChat(const std::string& storeFileName,
                                                             bool removeDevice) override {
        return handler_->logOffFromChat(storeFileName, removeDevice);
    }
    void disconnectClient(double timeoutSeconds, Completion completion) override {
        handler_->disconnectClient(timeoutSeconds, std::move(completion));
    }
    void reConnectClient(double timeoutSeconds, Completion completion) override {
        handler_->reConnectClient(timeoutSeconds, std::move(completion));
    }
    bool started() const override { return handler_->started(); }
    void setHealthHandler(std::function<void(const dazererkit::HealthStatusModel&)> onHealth) override {
        handler_->setNotifiyHandler([onHealth](std::optional<int32_t>, std::optional<std::string>,
                                               const dazererkit::ChatLibNotificationModel& model) {
            if (model.stHealth) onHealth(*model.stHealth);
        });
    }
    void checkAndRepairServerDeviceData(std::vector<dazererkit::CheckAndRepairTask> tasks,
                                        RepairCompletion completion) override;
    const std::shared_ptr<dazererkit::MessageHandler>& handler() const { return handler_; }

private:
    std::shared_ptr<dazererkit::MessageHandler> handler_;
};

}  // namespace app
