// Command messages that the engine queues itself, and the completion actions
// that wake a caller waiting for a re-key, a rescan or a REST sync.
#include <cstring>

#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"

namespace duzi {

// Sets the flag under the mutex and notifies after releasing it. A waiter checks its flag under
// the same mutex, so the change can't slip in unseen between its check and its sleep. NoAction and
// unknown codes wake nobody.
void AppInterfaceImpl::sendActionCallback(int32_t action)
{
    {
        std::lock_guard<std::mutex> guard(actionMutex_);
        switch (action) {
        case NoAction:
            return;
        case ReKeyDone:
            reKeyDone_ = true;
            break;
        case ReScanDone:
            rescanDone_ = true;
            break;
        case SyncDone:
            syncDone_ = true;
            break;
        default:
            LOGGER(WARNING, __func__, " Unknown send action callback code: ", action);
            return;
        }
    }
    actionCondition_.notify_all();
}

namespace {
// Returns a pointer to a flag guarded by actionMutex_, so the caller must hold that mutex while
// using it.
bool* actionFlag(SendCallbackAction action, bool& reKey, bool& rescan, bool& sync)
{
    switch (action) {
    case ReKeyDone: return &reKey;
    case ReScanDone: return &rescan;
    case SyncDone: return &sync;
    default: return nullptr;
    }
}
} // namespace

// Has to run before the action is started. Waiting does not reset a flag, so one left from an
// earlier round would end the next wait at once, while clearing later could erase a fresh
// completion.
void AppInterfaceImpl::clearSendAction(SendCallbackAction action)
{
    std::lock_guard<std::mutex> guard(actionMutex_);
    if (bool* flag = actionFlag(action, reKeyDone_, rescanDone_, syncDone_)) {
        *flag = false;
    }
}

bool AppInterfaceImpl::waitForSendAction(SendCallbackAction action, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(actionMutex_);
    bool* flag = actionFlag(action, reKeyDone_, rescanDone_, syncDone_);
    if (flag == nullptr) {
        return false;
    }
    // The condition is shared by the three flags: a waiter sleeps again
    // unless its own flag is set.
    return actionCondition_.wait_for(lock, timeout, [flag] { return *flag; });
}

void AppInterfaceImpl::queueMessageToSingleUserDevices(const std::string& user, const std::string& messageId,
                                                       std::unique_ptr<std::list<std::string>> deviceIds,
                                                       const std::string& text2, const std::string& attributes,
                                                       const std::string& attachment, const std::string& content,
                                                       uint32_t messageType, bool, SendCallbackAction action,
                                                       int64_t ticket)
{
    LOGGER(DEBUGGING, __func__, " -->");
    uint8_t bytes[8];
    GoodRandom::getRandomData(bytes, sizeof(bytes));
    uint64_t random = 0;
    std::memcpy(&random, bytes, sizeof(random));

    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = SendMessage;
    job->text1 = user;
    job->text2 = text2;
    job->deviceIds = std::move(deviceIds);
    job->text3 = messageId;
    job->text4 = content;
    job->text6 = attachment;
    job->text7 = attributes;
    // The low 8 bits carry the message type and bits 8 to 31 are random: 0x12345678 with type 5
    // gives 0x12345605. The type must fit in 8 bits, or it would mix with the random part.
    job->transportMsgId = (random & 0xFFFFFF00ULL) | messageType;
    job->toSibling = user == getOwnUser();
    job->intValue = action;
    job->sequence = ticket;
    // Gives up ownership of the job, so the log line below uses the parameters instead.
    addMsgInfoToRunQueue(std::move(job));
    LOGGER(INFO, __func__, " Queued message to user: ", user, ", attributes: ", attributes);
    LOGGER(DEBUGGING, __func__, " <--");
}

} // namespace duzi
