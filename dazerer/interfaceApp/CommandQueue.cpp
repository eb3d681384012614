// The command queue and its worker thread: every job that touches ratchet
// state, sends or decrypts runs here, one at a time, in arrival order, under
// the cross-process database write lock.
#include "dazerer/Constants.h"
#include "SqlStatement.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/StructuredMessage.h"

namespace duzi {

namespace {
// SQLite result codes that a store passes through.
constexpr uint64_t kMessageTypeMask = 15;
} // namespace

bool AppInterfaceImpl::isCommandThread() const { return commandThreadId_.load() == std::this_thread::get_id(); }

void AppInterfaceImpl::addMsgInfoToRunQueue(std::unique_ptr<CmdQueueInfo_> job)
{
    LOGGER(DEBUGGING, __func__, " --> ", commandThreadActive_.load());
    checkStartRunThread();
    {
        std::lock_guard<std::mutex> guard(commandQueueMutex_);
        commandQueue_.push_back(std::move(job));
    }
    commandQueueCondition_.notify_one();
    restartIfEnded();
    LOGGER(DEBUGGING, __func__, " <-- ", commandThreadActive_.load());
}

void AppInterfaceImpl::addMsgInfosToRunQueue(CmdQueueList& jobs)
{
    checkStartRunThread();
    {
        std::lock_guard<std::mutex> guard(commandQueueMutex_);
        commandQueue_.splice(commandQueue_.end(), jobs);
    }
    commandQueueCondition_.notify_one();
    restartIfEnded();
}

// A thread that was ending when the job was added has discarded everything
// queued before it ended; a job added after that starts a new thread.
void AppInterfaceImpl::restartIfEnded()
{
    if (commandThreadActive_ || isCommandThread()) {
        return;
    }
    // An ending thread empties the queue before it clears the flag: a job
    // still queued now was added after it, one it discarded is gone.
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(commandQueueMutex_);
        pending = !commandQueue_.empty();
    }
    if (pending) {
        checkStartRunThread();
    }
}

void AppInterfaceImpl::checkStartRunThread()
{
    LOGGER(DEBUGGING, __func__, " --> ", commandThreadActive_.load(), ", init: ", initializationDone());
    if (!initializationDone()) {
        return;
    }
    if (!commandThreadActive_) {
        std::lock_guard<std::mutex> guard(threadStartMutex_);
        if (!commandThreadActive_) {
            // A thread that ended on a stop job may not have been joined yet;
            // it holds no lock any more, so the join is short.
            if (commandThread_.joinable() && commandThread_.get_id() != std::this_thread::get_id()) {
                commandThread_.join();
            } else if (commandThread_.joinable()) {
                commandThread_.detach();
            }
            commandLoopRunning_ = true;
            commandThreadActive_ = true;
            commandThread_ = std::thread([this] { commandQueueHandler(); });
        }
    }
    LOGGER(DEBUGGING, __func__, " <--");
}

void AppInterfaceImpl::stopCommandThread()
{
    LOGGER(DEBUGGING, __func__, " -->");
    {
        std::lock_guard<std::mutex> guard(threadStartMutex_);
        if (!commandThreadActive_) {
            if (commandThread_.joinable() && !isCommandThread()) {
                commandThread_.join();
            }
            return;
        }
    }
    auto stop = std::make_unique<CmdQueueInfo_>();
    stop->command = StopCommandThread;
    addMsgInfoToRunQueue(std::move(stop));
    // Not under threadStartMutex_: the ending thread takes it once more.
    if (!isCommandThread()) {
        if (commandThread_.joinable()) {
            LOGGER(DEBUGGING, __func__, " is joinable ");
            commandThread_.join();
        }
    }
    LOGGER(DEBUGGING, __func__, " <--");
}

bool AppInterfaceImpl::cmdQueueEmpty()
{
    std::lock_guard<std::mutex> guard(commandQueueMutex_);
    return commandQueue_.empty();
}

void AppInterfaceImpl::removeFromCmdQueue()
{
    if (!isCommandThread() || commandQueue_.empty()) {
        return;
    }
    commandQueue_.pop_front();
    if (commandQueue_.empty()) {
        queueEmptyCondition_.notify_all();
    }
}

void AppInterfaceImpl::reportSendResult(const CmdQueueInfo_& job, int32_t code)
{
    if (stateReportCallback_) {
        const auto type = static_cast<int32_t>(job.transportMsgId & kMessageTypeMask);
        stateReportCallback_(static_cast<int64_t>(job.transportMsgId), code, createSendStatusJson(job, code, type));
    }
}

const CmdQueueInfo_* AppInterfaceImpl::nextOfGroup(const CmdQueueInfo_& current, size_t grouped,
                                                   std::vector<std::unique_ptr<CmdQueueInfo_>>& taken)
{
    // At most this many jobs wait for one commit.
    constexpr size_t kGroupMax = 16;
    if (grouped >= kGroupMax) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(commandQueueMutex_);
    if (!isCommandThread() || !commandLoopRunning_ || commandQueue_.size() < 2 ||
        commandQueue_.front().get() != &current) {
        return nullptr;
    }
    const auto next = std::next(commandQueue_.begin());
    if (!*next || (*next)->command != current.command) {
        return nullptr;
    }
    taken.push_back(std::move(*next));
    commandQueue_.erase(next);
    return taken.back().get();
}

void AppInterfaceImpl::endSendJob(const CmdQueueInfo_& job, int32_t code)
{
    reportSendResult(job, code);
    if (code < 0) {
        LOGGER(ERROR, "commandQueueHandler", " Failed to send a message, error code: ", code, " (",
               mapErrorCodeToString(code), "), receiver: ", job.text1, ", info: ", getErrorInfo());
    }
    if (job.intValue != NoAction) {
        completeSendAction(job.intValue, job.sequence);
    }
}

void AppInterfaceImpl::runJob(CmdQueueInfo_& job)
{
    switch (job.command) {
    case SendMessage:
        processSendJobs(job);
        break;
    case ReceivedRawData:
        processMessageRaw(job);
        break;
    case ReceivedTempMsg:
        processMessagePlain(job);
        break;
    case ReKeyDevice:
        reKeyDeviceCommand(job);
        break;
    case ReScanUserDevices:
        rescanUserDevicesCommand(job);
        break;
    case SyncRestServer:
        synchronizeRestServerCommand(job);
        break;
    case StopCommandThread:
        commandLoopRunning_ = false;
        break;
    case SendRefused:
        reportSendRefusal(job);
        break;
    default:
        break;
    }
}

// Under an id that is not 0 (0 reports a received message) and whose
// type bits name a normal message.
void AppInterfaceImpl::reportSendRefusal(const CmdQueueInfo_& job)
{
    if (stateReportCallback_) {
        stateReportCallback_(static_cast<int64_t>(kMessageTypeMask + 1), XMPP_CANNOT_SEND, job.text1);
    }
}

// Jobs after a stop job never run. Their callers must still learn it: a send
// is reported as failed, and every caller waiting for a completion is woken.
void AppInterfaceImpl::discardJobs(CmdQueueList& jobs)
{
    for (const auto& job : jobs) {
        switch (job->command) {
        case SendMessage:
            reportSendResult(*job, NOT_INITIALIZED);
            if (job->intValue != NoAction) {
                completeSendAction(job->intValue, job->sequence);
            }
            break;
        case ReKeyDevice:
            completeSendAction(ReKeyDone, job->sequence);
            break;
        case ReScanUserDevices:
            completeSendAction(ReScanDone, job->sequence);
            break;
        case SyncRestServer:
            completeSendAction(SyncDone, job->sequence);
            break;
        default:
            break;
        }
    }
    jobs.clear();
}

// The database write lock was not to be had within its bound: the job does
// not run. A received message stays queued (it is also kept in its store)
// and waits for the lock again after the jobs behind it; any other job ends
// now with DATABASE_ERROR, as it would have if the database had failed.
// True when the job goes back into the queue.
bool AppInterfaceImpl::holdBackLockedOutJob(const CmdQueueInfo_& job)
{
    switch (job.command) {
    case ReceivedRawData:
    case ReceivedTempMsg:
        LOGGER(WARNING, "commandQueueHandler", " The database lock is held elsewhere: a received message waits for it");
        return true;
    case SendMessage:
        LOGGER(ERROR, "commandQueueHandler", " The database lock is held elsewhere: a send fails");
        setErrorInfo("The database lock is held by another process.");
        reportSendResult(job, DATABASE_ERROR);
        if (job.intValue != NoAction) {
            completeSendAction(job.intValue, job.sequence);
        }
        return false;
    case ReKeyDevice:
        completeSendAction(ReKeyDone, job.sequence);
        return false;
    case ReScanUserDevices:
        completeSendAction(ReScanDone, job.sequence);
        return false;
    case SyncRestServer:
        completeSendAction(SyncDone, job.sequence);
        return false;
    case SendRefused:
        // The report needs no database of the library's.
        reportSendRefusal(job);
        return false;
    default:
        return false;
    }
}

void AppInterfaceImpl::commandQueueHandler()
{
    LOGGER(DEBUGGING, __func__, " -->");
    commandThreadId_ = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(commandQueueMutex_);
    while (commandLoopRunning_) {
        commandQueueCondition_.wait(lock, [this] { return !commandQueue_.empty(); });
        while (!commandQueue_.empty()) {
            CmdQueueInfo_& job = *commandQueue_.front();
            lock.unlock();
            // A job never runs without the lock while the lock is in use
            // (-36: it is not); the stop job touches no database.
            const int32_t locked = job.command == StopCommandThread ? ILLEGAL_ARGUMENT : lockDatabaseForWrite(true);
            bool heldBack = false;
            if (locked == SUCCESS || locked == ILLEGAL_ARGUMENT) {
                runJob(job);
                flushRawDeletesWhenIdle();
                unlockDatabaseForWrite();
            } else {
                heldBack = holdBackLockedOutJob(job);
            }
            lock.lock();
            if (heldBack && commandLoopRunning_) {
                commandQueue_.splice(commandQueue_.end(), commandQueue_, commandQueue_.begin());
                continue;
            }
            if (!commandLoopRunning_) {
                // Everything queued after the stop job is discarded. Reports
                // run without the locks (a callback may queue again); jobs
                // that arrive meanwhile are discarded the same way until the
                // queue is empty and the thread can end.
                commandQueue_.pop_front();
                for (;;) {
                    CmdQueueList discarded;
                    discarded.splice(discarded.end(), commandQueue_);
                    if (discarded.empty()) {
                        std::lock_guard<std::mutex> startGuard(threadStartMutex_);
                        commandThreadActive_ = false;
                        commandThreadId_ = std::thread::id();
                        queueEmptyCondition_.notify_all();
                        LOGGER(DEBUGGING, __func__, " <-- (on command)");
                        return;
                    }
                    lock.unlock();
                    discardJobs(discarded);
                    lock.lock();
                }
            }
            removeFromCmdQueue();
        }
    }
    LOGGER(DEBUGGING, __func__, " <--");
}

void AppInterfaceImpl::insertRetryCommand()
{
    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = CheckForRetry;
    addMsgInfoToRunQueue(std::move(job));
}

void AppInterfaceImpl::retryReceivedMessages()
{
    LOGGER(DEBUGGING, __func__, " -->");
    // Rows of delivered messages still waiting for their delete would come
    // back as duplicates.
    flushRawDeletes();
    CmdQueueList jobs;
    size_t plain = 0;
    size_t raw = 0;

    SQLiteStoreConv::StoredMsgList tempRows;
    if (store_ && !isSqlFailure(store_->loadTempMsg(&tempRows))) {
        for (const auto& row : tempRows) {
            auto job = std::make_unique<CmdQueueInfo_>();
            job->command = ReceivedTempMsg;
            job->sequence = row->sequence;
            job->text5 = row->rawMsgData;
            job->text4 = row->uid;
            job->intValue = row->msgType;
            jobs.push_back(std::move(job));
            ++plain;
        }
    }
    decltype(tempRows) rawRows;
    if (rawStore_ && !isSqlFailure(rawStore_->loadReceivedRawData(&rawRows))) {
        for (const auto& row : rawRows) {
            auto job = std::make_unique<CmdQueueInfo_>();
            job->command = ReceivedRawData;
            job->sequence = row->sequence;
            job->text1 = row->rawMsgData;
            job->text2 = row->uid;
            job->text3 = row->displayName;
            jobs.push_back(std::move(job));
            ++raw;
        }
    }
    {
        std::lock_guard<std::mutex> guard(rawStoreMutex_);
        for (const auto& [sequence, envelope] : unstoredReceived_) {
            auto job = std::make_unique<CmdQueueInfo_>();
            job->command = ReceivedRawData;
            job->sequence = sequence;
            job->text1 = envelope;
            jobs.push_back(std::move(job));
            ++raw;
        }
    }
    if (!jobs.empty()) {
        addMsgInfosToRunQueue(jobs);
        LOGGER(WARNING, __func__, " Queued messages for retry, plain: ", plain, ", raw: ", raw);
    }
    LOGGER(DEBUGGING, __func__, " <--");
}

} // namespace duzi
