/*
 * Sends an agent-status change for one or several queues and then lets the queue's model reload or
 * show the error. For several queues, performNext() sends one request and is called again from its
 * answer, with the progress kept in a shared Run. Every started run closes through conclude(),
 * which passes `finished` on to the model or calls it itself when the model is gone.
 */
#include "app/ViewController/Queue/Model/TransitionActions.h"

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// The delegate's reload or error display, then `finished`.
void conclude(const std::weak_ptr<QueueInfoDelegate>& delegate,
              const std::optional<QueueFailure>& error, std::function<void()> finished) {
    auto model = delegate.lock();
    if (!model) return finished();
    if (error) return model->transitionFailed(*error, std::move(finished));
    model->load(std::move(finished));
}

// Held by the callback of the request in flight, which keeps the run alive between answers.
// `selected` must not be empty, as performNext() reads its front.
struct Run {
    std::vector<QueueInfo> selected;
    Transition transition;
    std::size_t next = 0;
    std::function<void()> finished;
};

void performNext(const std::shared_ptr<Run>& run) {
    if (run->next == run->selected.size())
        return conclude(run->selected.front().delegate, std::nullopt, std::move(run->finished));
    run->selected[run->next].perform(run->transition, [run](std::optional<QueueFailure> error) {
        if (error) return conclude(run->selected.front().delegate, error, std::move(run->finished));
        ++run->next;
        performNext(run);
    });
}

}  // namespace

void runTransition(const QueueInfo& info, Transition transition, std::function<void()> finished) {
    // conclude() calls `finished` without testing it, so an empty function is replaced here.
    if (!finished) finished = [] {};
    auto delegate = info.delegate;
    info.perform(transition, [delegate, finished](std::optional<QueueFailure> error) {
        conclude(delegate, error, finished);
    });
}

bool anyAllows(const std::vector<QueueInfo>& infos, Transition transition) {
    for (const auto& info : infos)
        if (allows(info.status, transition)) return true;
    return false;
}

void runTransitions(std::vector<QueueInfo> infos, Transition transition, std::function<void()> finished,
                    std::shared_ptr<qvlogging::Logger> logger) {
    auto run = std::make_shared<Run>();
    run->transition = transition;
    run->finished = finished ? std::move(finished) : [] {};
    // The choice is made once, from the statuses passed in, and keeps their order. The first
    // chosen queue supplies the model that reloads or shows the error.
    for (auto& info : infos)
        if (allows(info.status, transition)) run->selected.push_back(std::move(info));
    if (run->selected.empty()) {
        if (!logger) logger = qvlogging::LoggerProvider::shared();
        logger->assertLog("No Infos to execute. Button should be inactive");
        platform::MainQueue::async(std::move(run->finished));
        return;
    }
    performNext(run);
}

}  // namespace app
