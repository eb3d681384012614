// Device and pre-key maintenance: guarded entry points that move the
// library's blocking calls off the caller's thread.

#include <platform/Base64.h>
#include <platform/GlobalQueue.h>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/MessageHandler.h"

#include "MessageHandlerShared.h"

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

// ---- device lists -------------------------------------------------------------------

std::optional<std::vector<uint8_t>> fingerprint(const DeviceInfo& device)
{
    if (!device.identityKey) return std::nullopt;
    return platform::base64Decode(*device.identityKey);
}

std::vector<DeviceInfo> MessageHandler::deviceInfo(const std::optional<std::string>& user)
{
    if (!started() || !user || user->empty()) return {};
    return bridge_->getDeviceInfoforUser(*user);
}

std::optional<DeviceInfo> MessageHandler::ownDeviceInfo()
{
    if (!started()) return std::nullopt;
    return bridge_->getOwnDeviceInfo();
}

void MessageHandler::readDeviceListFromServer(
    const std::optional<std::string>& user,
    std::function<void(std::optional<std::vector<ServerDeviceInfo>>)> completion)
{
    uint64_t session = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started || !user || user->empty()) {
            session = 0;
        } else {
            session = shared_->session;
        }
    }
    if (session == 0) {
        completion(std::nullopt);
        return;
    }
    auto self = shared_from_this();
    platform::GlobalQueue::async([self, session, user = *user, completion = std::move(completion)] {
        // The library of an ended session must not be touched.
        auto inSession = [&] {
            std::lock_guard lock(self->shared_->mutex);
            return self->shared_->started && self->shared_->session == session;
        };
        if (!inSession()) {
            completion(std::nullopt);
            return;
        }
        auto list = self->bridge_->readDeviceListFromServerForUser(user);
        if (!inSession()) {
            completion(std::nullopt);
            return;
        }
        const std::string own = self->bridge_->getOwnDeviceId();
        if (list) {
            for (const auto& device : *list) {
                if (device.deviceId && *device.deviceId == own) {
                    completion(std::nullopt);
                    return;
                }
            }
        }
        completion(std::move(list));
    });
}

void MessageHandler::checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(const std::string& user,
                                                                       std::function<void(bool)> completion)
{
    std::shared_ptr<MessageHandlerConversations> conversations;
    {
        std::lock_guard lock(shared_->mutex);
        conversations = shared_->conversations.lock();
    }
    if (conversations && conversations->hasOmemo(user).value_or(false)) {
        completion(true);
        return;
    }
    std::weak_ptr<MessageHandlerConversations> weakConversations = conversations;
    readDeviceListFromServer(user, [weakConversations, user, completion = std::move(completion)](
                                       std::optional<std::vector<ServerDeviceInfo>> list) {
        const bool hasDevices = list && !list->empty();
        auto conversations = weakConversations.lock();
        if (!conversations) {
            completion(hasDevices);
            return;
        }
        conversations->setHasOmemo(user, hasDevices);
        completion(conversations->hasOmemo(user).value_or(hasDevices));
    });
}

}  // namespace dazererkit
