/*
 * Checks the order in which AsyncTaskQueue starts tasks, how a finish moves it on, and what it
 * logs. Tasks built with task() do not end by themselves: the body notes its name and keeps its
 * controller, and the test ends it later with finish(). Bodies run only when the test calls
 * loop->runPending(), so a start is visible after that call, whereas a finish is handled by the
 * queue before finish() returns. Most tests therefore alternate the two calls and compare the
 * recorded start order.
 */
#include "MainLoopFixture.h"

#include <pjsipkit/AsyncTaskQueue.h>

#include <gmock/gmock.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sip::AsyncTask;
using sip::AsyncTaskQueue;
using sip::TaskResult;
using Priority = AsyncTaskQueue::Priority;
using testing::ElementsAre;

// Tasks that record their start and keep their controller, so the test
// decides when (and how) each one finishes.
class AsyncTaskQueueTest : public sipcoretest::MainLoopFixture {
protected:
    // Names must be unique within a test. emplace keeps an existing entry, so a second task of the
    // same name would be recorded as started, but finish() would still reach the first one's
    // controller.
    AsyncTask task(const std::string& name, std::optional<sip::UUID> parent = std::nullopt) {
        return AsyncTask(
            name,
            [this, name](AsyncTask::TaskController c) {
                started.push_back(name);
                controllers.emplace(name, c);
            },
            parent);
    }
    void finish(const std::string& name, TaskResult result = TaskResult::success()) {
        // at() throws if the task has not started yet, so the loop has to run before a task can be
        // finished by name.
        controllers.at(name).finish(std::move(result));
    }
    std::vector<std::string> debugLines() const {
        std::vector<std::string> out;
        for (const auto& l : log->lines()) {
            // State lines are left out because they contain a running time and a task rendering;
            // the tests that need them match them separately.
            if (l.starts_with("debug:AsyncTaskQueue: ") && l.find("State: ") == std::string::npos) out.push_back(l);
        }
        return out;
    }

    AsyncTaskQueue queue{sip::WorkQueue::main()};
    std::vector<std::string> started;
    std::map<std::string, AsyncTask::TaskController> controllers;
};

TEST_F(AsyncTaskQueueTest, IdleQueueStartsATaskAfterTheAdditionReturns) {
    AsyncTask a = task("a");
    // Taken before the move, as the task is given away to the queue and its rendering is needed
    // for the expected log line.
    const std::string rendering = a.description();
    queue.addTask(std::move(a), Priority::normal);
    // Adding only schedules the start. A caller can finish its own work before the body runs, even
    // when the queue is idle.
    EXPECT_TRUE(started.empty());
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("a"));
    ASSERT_TRUE(queue.activeTask().has_value());
    EXPECT_EQ(queue.activeTask()->name, "a");
    EXPECT_THAT(debugLines(),
                ElementsAre("debug:AsyncTaskQueue: Adding Task with priority normal " + rendering + "@addTask(_:priority:)",
                            "debug:AsyncTaskQueue: Start new Task.@handleTasks(onNewTask:)"));
}

TEST_F(AsyncTaskQueueTest, OneTopLevelTaskAtATime) {
    queue.addTask(task("a"), Priority::normal);
    loop->runPending();
    // Drops the lines about the first task, so index 0 below is the line for adding "b" and index
    // 1 the one about the busy queue.
    log->clear();
    queue.addTask(task("b"), Priority::normal);
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("a"));
    EXPECT_EQ(queue.normalPriorityCount(), 1u);
    EXPECT_THAT(debugLines()[1], "debug:AsyncTaskQueue: A Task is currently Active. will not start another one right "
                                 "now. Called For Added New Task@handleTasks(onNewTask:)");
    // The busy step shows what blocks the queue and what waits behind it.
    const auto state = log->matching("State: active AsyncTask(name: a,");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_THAT(state[0], testing::HasSubstr("for 0.0 s, waiting high 0, normal 1"));

    log->clear();
    finish("a");
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("a", "b"));
    EXPECT_THAT(debugLines(), ElementsAre("debug:AsyncTaskQueue: Task finished@handleTasks(onNewTask:)",
                                          "debug:AsyncTaskQueue: Start new Task.@handleTasks(onNewTask:)"));
    log->clear();
    finish("b");
    // Checked without running the loop: the finish itself clears the active task and finds nothing
    // waiting.
    EXPECT_FALSE(queue.activeTask().has_value());
    EXPECT_THAT(debugLines(),
                ElementsAre("debug:AsyncTaskQueue: Task finished@handleTasks(onNewTask:)",
                            "debug:AsyncTaskQueue: No Tasks left. Will not Start new Task.@handleTasks(onNewTask:)"));
}

TEST_F(AsyncTaskQueueTest, StateLineShowsHowLongTheActiveTaskRuns) {
    queue.addTask(task("stuck"), Priority::normal);
    loop->runPending();
    // Moves the loop's time forward instead of sleeping, which is why the line can be expected to
    // show exactly 90.0 s.
    loop->advance(std::chrono::seconds(90));
    EXPECT_THAT(queue.stateDescription(), testing::StartsWith("active AsyncTask(name: stuck,"));
    EXPECT_THAT(queue.stateDescription(), testing::EndsWith(" for 90.0 s, waiting high 0, normal 0"));
}

TEST_F(AsyncTaskQueueTest, HighPriorityFirstThenOldestFirst) {
    queue.addTask(task("first"), Priority::normal);
    // Lets "first" become active before the others are added. Otherwise all five would be waiting
    // together and the high ones would be chosen ahead of it.
    loop->runPending();
    queue.addTask(task("n1"), Priority::normal);
    queue.addTask(task("n2"), Priority::normal);
    queue.addTask(task("h1"), Priority::high);
    queue.addTask(task("h2"), Priority::high);
    loop->runPending();
    // Each name is finished in the order it is expected to start. After "first" come h1 and h2,
    // although n1 and n2 were added earlier, and within one priority the older task goes first.
    for (const char* name : {"first", "h1", "h2", "n1"}) {
        finish(name);
        loop->runPending();
    }
    EXPECT_THAT(started, ElementsAre("first", "h1", "h2", "n1", "n2"));
}

TEST_F(AsyncTaskQueueTest, FailureEndsATaskLikeSuccess) {
    queue.addTask(task("a"), Priority::normal);
    queue.addTask(task("b"), Priority::normal);
    loop->runPending();
    finish("a", TaskResult::failure(sip::SIPError(sip::SIPError::Code::timeout)));
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("a", "b"));
}

// A task that names the active task as its parent does not wait for it to end. This keeps a parent
// that waits for its own children from blocking the queue.
TEST_F(AsyncTaskQueueTest, ChildrenOfTheActiveTaskStartAtOnceOnePerStep) {
    queue.addTask(task("parent"), Priority::normal);
    loop->runPending();
    const sip::UUID parentId = controllers.at("parent").taskUUID;
    // High priority does not help here: without a parent it waits behind the active task, while
    // the children added later at normal priority start.
    queue.addTask(task("other"), Priority::high);
    log->clear();
    queue.addTask(task("child1", parentId), Priority::normal);
    queue.addTask(task("child2", parentId), Priority::normal);
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("parent", "child1", "child2"));
    EXPECT_EQ(queue.activeTask()->name, "parent");
    EXPECT_EQ(queue.highPriorityCount(), 1u);
    EXPECT_EQ(log->matching("info:start with child").size(), 2u);
    // Each waiting task is looked at for its parent; "other" has none.
    EXPECT_FALSE(log->matching("verbose:Value Parent:\xC2\xA0nil@childTask(uuid:)").empty());
    // The bytes C2 A0 are a non-breaking space in UTF-8, so an ordinary blank between the colon
    // and the value would not match.
    EXPECT_FALSE(log->matching("verbose:Value Parent:\xC2\xA0" + parentId.toString()).empty());

    finish("child1");
    EXPECT_EQ(log->matching("info:Okay done with child@startChildsOf(task:)").size(), 1u);
    EXPECT_EQ(queue.activeTask()->name, "parent");  // a child's end runs no step
    // child2 has not finished at this point. The parent's end alone frees the queue, so "other"
    // starts regardless.
    finish("parent");
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("parent", "child1", "child2", "other"));
}

// The parent's id no longer belongs to the active task, so the child is not started beside
// anything. It becomes the active task itself instead of waiting for a parent that will not
// return.
TEST_F(AsyncTaskQueueTest, ChildOfAFinishedParentRunsAsATopLevelTask) {
    queue.addTask(task("parent"), Priority::normal);
    loop->runPending();
    const sip::UUID parentId = controllers.at("parent").taskUUID;
    finish("parent");
    queue.addTask(task("late child", parentId), Priority::normal);
    loop->runPending();
    ASSERT_TRUE(queue.activeTask().has_value());
    EXPECT_EQ(queue.activeTask()->name, "late child");
}

TEST_F(AsyncTaskQueueTest, ABodyThatThrowsFinishesWithFailureAndTheQueueGoesOn) {
    // This body never uses its controller. The queue has to catch the exception and finish the
    // task itself, or "next" would wait forever.
    queue.addTask(AsyncTask("broken", [](AsyncTask::TaskController) { throw std::runtime_error("bad state"); }),
                  Priority::normal);
    queue.addTask(task("next"), Priority::normal);
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("next"));
    EXPECT_EQ(log->matching("error:AsyncTaskQueue: Task broken threw: bad state. Finishing it with failure.").size(),
              1u);
}

TEST_F(AsyncTaskQueueTest, DestroyingTheQueueDropsWaitingTasks) {
    // Held by pointer, so the queue can be destroyed in mid-test while the stored controller of
    // "a" lives on.
    auto doomed = std::make_unique<AsyncTaskQueue>(sip::WorkQueue::main());
    doomed->addTask(task("a"), Priority::normal);
    doomed->addTask(task("b"), Priority::normal);
    loop->runPending();
    doomed.reset();
    finish("a");  // finishing after the queue is gone is harmless
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("a"));
}

TEST_F(AsyncTaskQueueTest, SequenceRunsMembersInOrderAndStopsAtTheFirstFailure) {
    std::vector<std::string> ran;
    auto member = [&](std::string name, bool ok) {
        // These members finish inside their own body, so the sequence moves on without the test's
        // help. ran is captured by reference because the test reads it afterwards.
        return AsyncTask(name, [&ran, name, ok](AsyncTask::TaskController c) {
            ran.push_back(name);
            c.finish(ok ? TaskResult::success() : TaskResult::failure(sip::SIPError(sip::SIPError::Code::emptyValue)));
        });
    };
    AsyncTask seq = AsyncTask::sequence({member("a", true), member("b", false), member("c", true)});
    EXPECT_EQ(seq.name, "Sequence with a,b,c");
    std::optional<TaskResult> result;
    // Runs the sequence without a queue; the callback receives the result of the sequence as a
    // whole.
    AsyncTaskQueue::startTask(seq, sip::WorkQueue::main(), [&](TaskResult r) { result = std::move(r); });
    loop->runPending();
    EXPECT_THAT(ran, ElementsAre("a", "b"));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    // The sequence passes on the error of the member that failed, here "b", and "c" is not
    // started.
    EXPECT_EQ(*result->error().sipError(), sip::SIPError(sip::SIPError::Code::emptyValue));

    std::optional<TaskResult> empty;
    // With no members there is nothing to fail, so the sequence has to report success by itself;
    // otherwise its caller would never hear back.
    AsyncTaskQueue::startTask(AsyncTask::sequence({}), sip::WorkQueue::main(), [&](TaskResult r) { empty = r; });
    loop->runPending();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->ok());
}

// To the queue a sequence is one task. Although s1 has finished and "after" is waiting, s2 runs
// next, and "after" gets its turn only when s2 ends the sequence.
TEST_F(AsyncTaskQueueTest, SequenceOnTheQueueHoldsItUntilTheLastMember) {
    queue.addTask(AsyncTask::sequence({task("s1"), task("s2")}), Priority::normal);
    queue.addTask(task("after"), Priority::normal);
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("s1"));
    finish("s1");
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("s1", "s2"));
    finish("s2");
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("s1", "s2", "after"));
}

// A task finished from another thread runs the next step on that thread.
TEST_F(AsyncTaskQueueTest, TasksMayFinishOnAnyThread) {
    queue.addTask(task("a"), Priority::normal);
    queue.addTask(task("b"), Priority::normal);
    loop->runPending();
    std::thread worker([&] { finish("a"); });
    // Joined before the loop runs, so the worker and the test thread do not touch the fixture's
    // records at the same time.
    worker.join();
    loop->runPending();
    EXPECT_THAT(started, ElementsAre("a", "b"));
}

}  // namespace
