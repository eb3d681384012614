// Device and pre-key maintenance: guarded entry points that move the
// library's blocking calls off the caller's thread.

#include <platform/GlobalQueue.h>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/MessageHandler.h"

namespace dazererkit {

void MessageHandler::runPreKeyOperation(const char* stoppedText, int32_t (ChatEngineBridge::*operation)(),
                                        std::function<void(KitResult<std::monostate>)> completion)
{
    const auto session = currentSession();
    if (!session) {
        DazErerLogger::info(stoppedText);
        completion(std::monostate{});
        return;
    }
    platform::GlobalQueue::async([self = shared_from_this(), session = *session, operation,
                                  completion = std::move(completion)] {
        // A log-off meanwhile released the library: nothing to maintain.
        if (!self->inSession(session)) {
            completion(std::monostate{});
            return;
        }
        const int32_t code = ((*self->bridge_).*operation)();
        if (code == 0 || code == 100 || code == 101) {
            completion(std::monostate{});
        } else {
            completion(DazErerError::withCode(code, self->bridge_->mapErrorCodeToStringWithErrorCode(code)).toKitError());
        }
    });
}

void MessageHandler::validePreKeys(std::function<void(KitResult<std::monostate>)> completion)
{
    runPreKeyOperation("Trying to Validate Pre keys before start. will cancel", &ChatEngineBridge::validatePreKeys,
                       std::move(completion));
}

void MessageHandler::updatePrekeys(std::function<void(KitResult<std::monostate>)> completion)
{
    runPreKeyOperation("Trying to updatePrekeys before start. will cancel", &ChatEngineBridge::updatePrekeys,
                       std::move(completion));
}

void MessageHandler::checkCleanDeviceBundleData(std::function<void(KitResult<std::monostate>)> completion)
{
    runPreKeyOperation("Trying to checkCleanDeviceBundleData before start. will cancel",
                       &ChatEngineBridge::checkCleanDeviceBundleData, std::move(completion));
}

int32_t MessageHandler::checkAndRepairFlags(const std::vector<CheckAndRepairTask>& tasks)
{
    int32_t flags = 0;
    for (const auto task : tasks) flags |= task == CheckAndRepairTask::checkData ? 1 : 2;
    return flags;
}

void MessageHandler::checkAndRepairServerDeviceData(const std::vector<CheckAndRepairTask>& tasks,
                                                    std::function<void(HandlerResult<bool>)> completion)
{
    if (tasks.empty()) {
        DazErerLogger::info("checkAndRepairServerDeviceData with no Tasks. will do nothign");
        completion(MessageHandlerError(MessageHandlerError::Case::missingTask));
        return;
    }
    const int32_t flags = checkAndRepairFlags(tasks);
    // Without a started engine the bridge answers 0 (nothing repaired).
    platform::GlobalQueue::async([self = shared_from_this(), flags, completion = std::move(completion)] {
        const int32_t code = self->bridge_->checkAndRepairServerDeviceDataWithTasks(flags);
        if (code == 2) {
            completion(true);
        } else if (code == 0) {
            completion(false);
        } else {
            completion(MessageHandlerError::withStatusCode(code));
        }
    });
}

void MessageHandler::rescanUserDevices(const std::optional<std::string>& user)
{
    const auto session = currentSession();
    if (!session || !user || user->empty()) return;
    rescanQueue_.addTask(
        AsyncTask{[self = shared_from_this(), session = *session, user = *user](AsyncTask::TaskController task) {
            self->runBoundedTask(
                std::move(task),
                [self, session, user]() -> std::function<void()> {
                    if (!self->inSession(session)) return [] {};
                    self->bridge_->rescanUserDevices(user);
                    // Counted right after the scan was queued: the devices
                    // the library knows now, not the scan's result.
                    if (user != self->ownUser() || self->deviceInfo(user).size() < kOwnDeviceLimit) return [] {};
                    return [self] {
                        if (auto listener = self->delegate()) listener->ownDeviceLimitReached();
                    };
                },
                [] { DazErerLogger::warn("Device rescan timed out"); });
        }},
        AsyncTaskQueue::Priority::high);
}

void MessageHandler::retryReceivedMessages()
{
    if (!currentSession()) return;
    bridge_->retryReceivedMessages();
}

void MessageHandler::rekeyDevice(const std::string& userId, const std::string& deviceId)
{
    const auto session = currentSession();
    if (!session) {
        DazErerLogger::info("Trying to rekeyDevice before start. will cancel");
        return;
    }
    platform::GlobalQueue::async([self = shared_from_this(), session = *session, userId, deviceId] {
        if (self->inSession(session)) self->bridge_->reKeyDevice(userId, deviceId);
    });
}

void MessageHandler::removeDeviceAndPrekeyBundle(const std::optional<std::string>& deviceID)
{
    if (!started() || !deviceID || deviceID->empty()) return;
    bridge_->removeDeviceAndPrekeyBundle(*deviceID);
}

}  // namespace dazererkit
