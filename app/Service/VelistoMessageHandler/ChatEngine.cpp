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

}  // namespace app
