/*
 * Covers the two engine operations that need more than a forwarded call: the device data repair
 * runs in a global-queue task, while the log-off waits out a running start on the caller's thread.
 */
#include "app/Service/VelistoMessageHandler/ChatEngine.h"

#include "DazErerKit/AppInterfaceBridge.h"
#include "platform/GlobalQueue.h"

namespace app {

void MessageHandlerChatEngine::checkAndRepairServerDeviceData(std::vector<dazererkit::CheckAndRepairTask> tasks,
                                                              RepairCompletion completion) {
    using Err = dazererkit::MessageHandlerError;
    if (tasks.empty()) {
        completion(Err(Err::Case::missingTask));
        return;
    }
    int32_t flags = 0;
    // Duplicates collapse in the bit mask: checkData sets 1 and any other task sets 2, so one of
    // each gives 3.
    for (auto task : tasks) flags |= task == dazererkit::CheckAndRepairTask::checkData ? 1 : 2;
    platform::GlobalQueue::async([flags, completion = std::move(completion)] {
        const int32_t code = dazererkit::AppInterfaceBridge::checkAndRepairServerDeviceDataWithTasks(flags);
        if (code == 2)
            completion(true);
        else if (code == 0)
            completion(false);
        else
            completion(Err::withStatusCode(code));
    });
}

dazererkit::HandlerResult<std::monostate> logOffFromChatAfterStart(ChatEngine& engine, const std::string& storeFileName,
                                                                   bool removeDevice, int attempts,
                                                                   const std::function<void()>& pause) {
    using Case = dazererkit::MessageHandlerError::Case;
    // Both loops draw on this one counter, so waiting for the start uses up the retries: with
    // attempts 3, two pauses in the first loop leave a single log-off call. That call is made even
    // if the start is still running.
    int attempt = 1;
    for (; attempt < attempts && engine.startupInProgress(); ++attempt) {
        if (pause) pause();
    }
    auto result = engine.logOffFromChat(storeFileName, removeDevice);
    for (; attempt < attempts && !result && result.error().kind() == Case::startUpInProgress; ++attempt) {
        if (pause) pause();
        result = engine.logOffFromChat(storeFileName, removeDevice);
    }
    return result;
}

}  // namespace app
