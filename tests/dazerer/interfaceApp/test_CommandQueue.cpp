// The command queue: start after initialisation, order, send reports, the
// stop job with the jobs after it, the empty test, retries, and many threads
// adding jobs and errors at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "dazerer/Constants.h"

namespace {

using namespace std::chrono_literals;
using duzi::NOT_INITIALIZED;
using enginetest::job;
using enginetest::sendJob;

class CommandQueueTest : public enginetest::EngineFixture {};

// The stores answer SQLITE_OK or SQLITE_DONE for a written row.
bool isDone(int32_t code) { return code == 0 || code == 101; }

std::vector<int64_t> reportIds(const std::vector<enginetest::StateReport>& reports)
{
    std::vector<int64_t> ids;
    for (const auto& report : reports) {
        ids.push_back(report.id);
    }
    return ids;
}

// Holds the command thread inside the state report of the first job until
// release() is called.
class Gate {
public:
    void wait()
    {
        entered_.set_value();
        released_.get_future().wait();
    }
    void waitEntered() { entered_.get_future().wait(); }
    void release() { released_.set_value(); }

private:
    std::promise<void> entered_;
    std::promise<void> released_;
};

TEST_F(CommandQueueTest, JobQueuedBeforeInitialisationRunsAfterIt)
{
    auto engine = makeEngine(false);
    engine->addMsgInfoToRunQueue(sendJob(0x10));
    EXPECT_FALSE(recorder_.waitForReports(1, 100ms));
    EXPECT_FALSE(engine->cmdQueueEmpty());

    engine->initDone_ = true;
    engine->checkStartRunThread();
    ASSERT_TRUE(recorder_.waitForReports(1));
    EXPECT_EQ(recorder_.reports()[0].id, 0x10);
}

TEST_F(CommandQueueTest, JobsRunInArrivalOrderWithListsAsOneBlock)
{
    auto engine = makeEngine(false);
    engine->addMsgInfoToRunQueue(sendJob(0x10));
    duzi::CmdQueueList list;
    list.push_back(sendJob(0x20));
    list.push_back(sendJob(0x30));
    engine->addMsgInfosToRunQueue(list);
    EXPECT_TRUE(list.empty());
    engine->addMsgInfoToRunQueue(sendJob(0x40));
    engine->initDone_ = true;
    engine->checkStartRunThread();
    ASSERT_TRUE(recorder_.waitForReports(4));
    EXPECT_EQ(reportIds(recorder_.reports()), (std::vector<int64_t>{0x10, 0x20, 0x30, 0x40}));
}

TEST_F(CommandQueueTest, SendReportCarriesMaskedTypeThenTheActionFollows)
{
    enginetest::LogCapture log;
    auto engine = makeEngine(true);
    engine->clearSendAction(duzi::ReScanDone);
    bool doneDuringReport = true;
    recorder_.onReport = [&](const enginetest::StateReport&) {
        doneDuringReport = engine->waitForSendAction(duzi::ReScanDone, 0ms);
    };
    engine->addMsgInfoToRunQueue(sendJob(0xABCDE12345ULL, "bob", duzi::ReScanDone));
    ASSERT_TRUE(recorder_.waitForReports(1));
    const auto report = recorder_.reports()[0];
    EXPECT_EQ(report.id, 0xABCDE12345LL);
    EXPECT_EQ(report.code, NOT_INITIALIZED);
    const auto json = nlohmann::json::parse(report.json);
    EXPECT_EQ(json, (nlohmann::json{{"address", "bob"}, {"msg_id", "MSG-" + std::to_string(0xABCDE12345ULL)}, {"msg_type", 5},
                                    {"status_code", -31}}));
    EXPECT_EQ(report.json.find(' '), std::string::npos);
    EXPECT_FALSE(doneDuringReport);
    EXPECT_TRUE(engine->waitForSendAction(duzi::ReScanDone, 5s));
    // The failed send is written as an error line with the code's text.
    engine.reset();
    EXPECT_EQ(log.count("commandQueueHandler Failed to send a message, error code: -31 (Library/app interface "
                        "not initialized), receiver: bob, info: "),
              1u);
}

TEST_F(CommandQueueTest, StopRunsEarlierJobsAndReportsTheDiscardedOnes)
{
    enginetest::LogCapture log;
    auto engine = makeEngine(true);
    Gate gate;
    recorder_.onReport = [&](const enginetest::StateReport& report) {
        if (report.id == 0x10) {
            gate.wait();
        }
    };
    engine->addMsgInfoToRunQueue(sendJob(0x10, "first"));
    gate.waitEntered();
    engine->addMsgInfoToRunQueue(sendJob(0x20, "second"));
    engine->addMsgInfoToRunQueue(job(duzi::StopCommandThread));
    engine->addMsgInfoToRunQueue(sendJob(0x30, "third", duzi::ReKeyDone));
    engine->addMsgInfoToRunQueue(job(duzi::ReScanUserDevices));
    engine->clearSendAction(duzi::ReKeyDone);
    engine->clearSendAction(duzi::ReScanDone);
    gate.release();

    ASSERT_TRUE(recorder_.waitForReports(3));
    EXPECT_EQ(reportIds(recorder_.reports()), (std::vector<int64_t>{0x10, 0x20, 0x30}));
    // Waiting callers of the discarded jobs are woken.
    EXPECT_TRUE(engine->waitForSendAction(duzi::ReKeyDone, 5s));
    EXPECT_TRUE(engine->waitForSendAction(duzi::ReScanDone, 5s));
    // Run jobs write their failure; the discarded one was never sent.
    EXPECT_EQ(log.count("receiver: second"), 1u);
    EXPECT_EQ(log.count("receiver: third"), 0u);
    EXPECT_EQ(recorder_.reports()[2].code, NOT_INITIALIZED);

    // A job after the end starts a new thread.
    engine->addMsgInfoToRunQueue(sendJob(0x40));
    ASSERT_TRUE(recorder_.waitForReports(4));
}

TEST_F(CommandQueueTest, StopReturnsAtOnceWithoutThreadOrOnTheCommandThread)
{
    auto idle = makeEngine(false);
    idle->addMsgInfoToRunQueue(sendJob(0x10));
    const auto start = std::chrono::steady_clock::now();
    idle.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(recorder_.reports().empty());

    auto engine = makeEngine(true);
    recorder_.onReport = [&](const enginetest::StateReport& report) {
        if (report.id == 0x20) {
            engine->stopCommandThread();  // must not wait for itself
        }
    };
    engine->addMsgInfoToRunQueue(sendJob(0x20));
    engine->addMsgInfoToRunQueue(sendJob(0x30));
    ASSERT_TRUE(recorder_.waitForReports(2));
    // 0x30 was queued before the stop job, so it ran.
    EXPECT_EQ(reportIds(recorder_.reports()), (std::vector<int64_t>{0x20, 0x30}));
}

TEST_F(CommandQueueTest, QueueIsNotEmptyWhileTheLastJobRuns)
{
    auto engine = makeEngine(true);
    Gate gate;
    std::atomic<int> emptyInside{-1};
    recorder_.onReport = [&](const enginetest::StateReport&) {
        emptyInside = engine->cmdQueueEmpty() ? 1 : 0;
        gate.wait();
    };
    engine->addMsgInfoToRunQueue(sendJob(0x10));
    gate.waitEntered();
    EXPECT_FALSE(engine->cmdQueueEmpty());
    // The drain wait of disconnectClient returns once the job is dropped.
    auto drained = std::async(std::launch::async, [&] { engine->disconnectClient(); });
    EXPECT_EQ(drained.wait_for(100ms), std::future_status::timeout);
    gate.release();
    EXPECT_EQ(drained.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(emptyInside.load(), 0);
    EXPECT_TRUE(engine->cmdQueueEmpty());
}

TEST_F(CommandQueueTest, WaitingCallsRefuseOnTheCommandThread)
{
    auto engine = makeEngine(true);
    recorder_.onReport = [&](const enginetest::StateReport&) { engine->disconnectClient(); };
    engine->addMsgInfoToRunQueue(sendJob(0x10));
    ASSERT_TRUE(recorder_.waitForReports(1));
    EXPECT_EQ(engine->getErrorCode(), duzi::WRONG_THREAD);
}

TEST_F(CommandQueueTest, RetryQueuesStoredRowsAndIsSilentWhenEmpty)
{
    enginetest::LogCapture log;
    auto engine = makeEngine(false);
    engine->retryReceivedMessages();
    EXPECT_EQ(log.count("Queued messages for retry"), 0u);
    EXPECT_TRUE(engine->cmdQueueEmpty());

    int64_t sequence = 0;
    EXPECT_TRUE(isDone(engine->getStore().insertTempMsg("plain-1", "sup", 0, &sequence)));
    EXPECT_TRUE(isDone(engine->getStore().insertTempMsg("plain-2", "sup", 1, &sequence)));
    EXPECT_TRUE(isDone(engine->getRawStore().insertReceivedRawData("raw", "uid", "name", &sequence)));
    engine->retryReceivedMessages();
    engine->retryReceivedMessages();
    EXPECT_EQ(log.count("retryReceivedMessages Queued messages for retry, plain: 2, raw: 1"), 2u);
    EXPECT_FALSE(engine->cmdQueueEmpty());
}

TEST_F(CommandQueueTest, ManyAddersAndErrorWritersAtOnce)
{
    auto engine = makeEngine(true);
    constexpr int kThreads = 4;
    constexpr int kJobs = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i) {
                engine->addMsgInfoToRunQueue(sendJob((static_cast<uint64_t>(t) << 32) | (i << 4)));
                engine->setErrorCode(-t);
                engine->setErrorInfo("writer " + std::to_string(t));
                EXPECT_FALSE(engine->getErrorInfo().empty());
                (void)engine->cmdQueueEmpty();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(recorder_.waitForReports(kThreads * kJobs, 30s));
    // Each thread's jobs keep their order.
    std::vector<int64_t> last(kThreads, -1);
    for (const auto& report : recorder_.reports()) {
        const auto t = static_cast<size_t>(report.id >> 32);
        const int64_t i = (report.id & 0xFFFFFFFF) >> 4;
        EXPECT_GT(i, last[t]);
        last[t] = i;
    }
}

} // namespace
