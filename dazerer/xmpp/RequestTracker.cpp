/*
 * Matches answers to waiting requests by id. An id is entered in inProgressMap with an empty
 * result, deliver() or an abort replaces that with a ready one, and waitForResult() sleeps until
 * then and takes the entry out. The map is guarded by progressLock, and the methods ending in
 * Locked expect the caller to hold it.
 */
#include "dazerer/RequestTracker.h"

#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

namespace duzi {

std::unique_ptr<GlooxCallbackResult> GlooxCallbackResult::ready()
{
    auto result = std::make_unique<GlooxCallbackResult>();
    result->resultReady = true;
    return result;
}

std::unique_ptr<GlooxCallbackResult> GlooxCallbackResult::failed(gloox::StanzaErrorType type,
                                                                 gloox::StanzaError condition)
{
    auto result = ready();
    result->error = std::make_unique<gloox::Error>(type, condition);
    return result;
}

namespace {
std::unique_ptr<GlooxCallbackResult> aborted()
{
    return GlooxCallbackResult::failed(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorRemoteServerNotFound);
}
} // namespace

RequestTracker::RequestTracker(std::function<bool()> isConnected) : isConnected_(std::move(isConnected)) {}

void RequestTracker::addIdLocked(const std::string& id)
{
    // An id already entered keeps its entry, so an answer that came before the wait is not
    // overwritten.
    if (inProgressMap.count(id) != 0) {
        return;
    }
    // Without a connection the entry starts as a ready error, so a wait on it returns at once.
    // isConnected_ runs under progressLock and must not call back into the tracker.
    inProgressMap[id] = isConnected_() ? std::make_unique<GlooxCallbackResult>() : aborted();
}

bool RequestTracker::readyLocked(const std::string& id) const
{
    auto it = inProgressMap.find(id);
    return it != inProgressMap.end() && it->second->resultReady;
}

std::unique_ptr<GlooxCallbackResult> RequestTracker::takeLocked(const std::string& id)
{
    auto it = inProgressMap.find(id);
    if (it == inProgressMap.end()) {
        // An unknown id gives an error result, not null.
        return GlooxCallbackResult::failed(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition);
    }
    auto result = std::move(it->second);
    inProgressMap.erase(it);
    return result;
}

void RequestTracker::addIdInProgress(const std::string& id)
{
    std::lock_guard<std::mutex> lock(progressLock);
    addIdLocked(id);
}

int32_t RequestTracker::createAndInsertContextId(std::string& id)
{
    uint8_t bytes[4] = {};
    GoodRandom::getRandomData(bytes, sizeof(bytes));
    // Clearing the top bit keeps the id non-negative: 0xffffffff becomes 2147483647.
    const auto value = static_cast<int32_t>(Utilities::load32(bytes) & 0x7fffffffU);
    id = std::to_string(value);
    addIdInProgress(id);
    return value;
}

bool RequestTracker::hasInProgressMap(const std::string& id)
{
    std::lock_guard<std::mutex> lock(progressLock);
    const bool has = inProgressMap.count(id) != 0;
    LOGGER(DEBUGGING, "hasInProgressMap", " -->, id: ", id, " <-- ", has);
    return has;
}

bool RequestTracker::hasResultInProgressMap(const std::string& id)
{
    std::lock_guard<std::mutex> lock(progressLock);
    const bool ready = readyLocked(id);
    LOGGER(DEBUGGING, "hasResultInProgressMap", " -->, id: ", id, " <-- ", ready);
    return ready;
}

std::unique_ptr<GlooxCallbackResult> RequestTracker::getResultFromProgressMap(const std::string& id)
{
    std::lock_guard<std::mutex> lock(progressLock);
    // Does not wait: an entry still unanswered is removed too and comes back with resultReady
    // false.
    return takeLocked(id);
}

std::unique_ptr<GlooxCallbackResult> RequestTracker::waitForResult(const std::string& id)
{
    std::unique_lock<std::mutex> lock(progressLock);
    addIdLocked(id);
    // Fixed once, so wake-ups meant for other ids do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout_.load();
    if (!progressCondition.wait_until(lock, deadline, [&] { return readyLocked(id); })) {
        // Nobody answered in time: give up like an abort; a late answer
        // finds no entry and is dropped.
        LOGGER(WARNING, "waitForResult", " <-- no answer in time, id: ", id);
        inProgressMap.erase(id);
        return aborted();
    }
    return takeLocked(id);
}

bool RequestTracker::deliver(const std::string& id, std::unique_ptr<GlooxCallbackResult> result)
{
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(progressLock);
        // Only an id still in the map takes the result; otherwise it is discarded and the caller
        // gets false.
        auto it = inProgressMap.find(id);
        if (it != inProgressMap.end()) {
            result->resultReady = true;
            it->second = std::move(result);
            stored = true;
        }
    }
    // All waiters share one condition, so each is woken to check its own id.
    progressCondition.notify_all();
    return stored;
}

void RequestTracker::abortPendingInProgressItems()
{
    {
        std::lock_guard<std::mutex> lock(progressLock);
        if (inProgressMap.empty()) {
            LOGGER(DEBUGGING, "abortPendingInProgressItems", " <-- no items in progress");
            return;
        }
        for (auto& [id, result] : inProgressMap) {
            // Answers that have already arrived are kept for their waiters. The entries stay in
            // the map until they are taken.
            if (!result->resultReady) {
                result = aborted();
            }
        }
    }
    progressCondition.notify_all();
}

} // namespace duzi
