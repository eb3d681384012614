/*
 * Loads the user's queues from the server, publishes them as a list with totals, and repeats this
 * while queue views are counted in. load() numbers each request and brings its answer to the main
 * queue, where apply() drops outdated answers and applyQueues() sends the values. The reload chain
 * runs from reloadStep() through load()'s `done` callback into a timer and back to reloadStep().
 * Its ReloadTask is shared by the model and the pending callbacks, so a cancel reaches a chain
 * that is waiting or loading.
 */
#include "app/ViewController/Queue/Model/QueueManagerViewModel.h"

#include <limits>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "VelistoRestConnector/AgentControllerRestController.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

constexpr const char* kFile = "QueueManagerViewModel";

qvlogging::LogSource at(const char* function, int line) { return qvlogging::LogSource(function, kFile, line); }

}  // namespace

// One run of the reload chain. `sleeping` while it waits between loads, so
// a cancel then ends it at once; a cancel during a load ends it when that
// load has finished.
struct QueueManagerViewModel::ReloadTask {
    std::shared_ptr<qvlogging::Logger> logger;
    bool cancelled = false;
    bool sleeping = false;
    bool ended = false;

    // Can be reached from cancelTask() and from a load's callback. `ended` keeps the log line to
    // one per run and tells a timer still pending not to load again.
    void end() {
        if (ended) return;
        ended = true;
        logger->info("Cancelled", at("reloading", __LINE__));
    }
};

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    // The builtin returns true on overflow, which needs two operands of the same sign, so the sign
    // of `b` alone tells the end: the maximum plus 1 stays the maximum.
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The model must be owned by a shared_ptr, because load() and the reload chain use
// weak_from_this() and applyQueues() uses shared_from_this(), which throws without an owner.
std::shared_ptr<QueueManagerViewModel> QueueManagerViewModel::create(Environment environment) {
    return std::shared_ptr<QueueManagerViewModel>(new QueueManagerViewModel(std::move(environment)));
}

QueueManagerViewModel::QueueManagerViewModel(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.logger) environment_.logger = qvlogging::LoggerProvider::shared();
}

// A waiting run ends here; one in the middle of a load ends in that load's callback, which runs
// even when the model is gone.
QueueManagerViewModel::~QueueManagerViewModel() { cancelTask(); }

qvlogging::Logger& QueueManagerViewModel::log() const { return *environment_.logger; }

std::string QueueManagerViewModel::title(Total total) {
    using framework::L10n;
    // Member pointers cannot be switch labels, hence the chain of comparisons.
    if (total == &QueueManagerViewModel::sumTotalCalls) return L10n::callCenterCallCount();
    if (total == &QueueManagerViewModel::sumAgentsPaused) return L10n::callCenterPausedCount();
    if (total == &QueueManagerViewModel::sumAgentsReworking) return L10n::callCenterReworkingCount();
    if (total == &QueueManagerViewModel::sumTotalCallsInSeconds) return L10n::callCenterCallTime();
    // The times in pause and in rework share the texts of the agent counts.
    if (total == &QueueManagerViewModel::sumTotalPauseSeconds) return L10n::callCenterPausedCount();
    if (total == &QueueManagerViewModel::sumTotalReworkingSeconds) return L10n::callCenterReworkingCount();
    if (total == &QueueManagerViewModel::sumActiveQueues) return L10n::callCenterActiveQueueCount();
    return L10n::unknown();
}

void QueueManagerViewModel::load(std::function<void()> done) {
    log().info(".", at("load()", __LINE__));
    // Once found unavailable the screen shows the old-server text for the
    // model's life, so no later load may ask the server again.
    auto manager = available.value() ? queueRestManager(environment_.restSource) : nullptr;
    // Reached on the first refusal and on each later call, but `available` is sent only once.
    // `done` is posted, so it never runs before load() has returned; the reload chain goes on
    // ticking without sending requests.
    if (!manager) {
        if (available.value()) available.send(false);
        if (done) platform::MainQueue::async(std::move(done));
        return;
    }
    // Numbers start at 1 while `applied_` starts at 0, so the first answer to arrive passes the
    // check in apply().
    const auto sequence = ++issued_;
    std::weak_ptr<QueueManagerViewModel> weakSelf = weak_from_this();
    manager->agentControllerRestController()->getCurrentQueues(
        [weakSelf, sequence, done](velisto::RestResult<std::vector<velisto::QueueLiveAndAgentStatusDTO>> answer) {
            platform::MainQueue::async([weakSelf, sequence, done, answer = std::move(answer)]() mutable {
                if (auto self = weakSelf.lock()) self->apply(sequence, std::move(answer));
                // Runs even if the model has gone or the answer was dropped; the reload chain and
                // waiting buttons depend on it.
                if (done) done();
            });
        });
}

void QueueManagerViewModel::apply(std::uint64_t sequence,
                                  velisto::RestResult<std::vector<velisto::QueueLiveAndAgentStatusDTO>> answer) {
    // If load 2 answers before load 1, `applied_` is 2 and answer 1 is dropped. A failed answer
    // counts too, so an older success cannot replace a newer failure.
    if (sequence < applied_) {
        log().debug("Dropped the answer of an older load", at("load()", __LINE__));
        return;
    }
    applied_ = sequence;
    if (!answer) {
        const QueueFailure failure(answer.error());
        log().error(failure.logText(), at("load()", __LINE__));
        error.send(QueueManagerViewError::loading(failure));
        return;
    }
    applyQueues(answer.value());
}

void QueueManagerViewModel::applyQueues(const std::vector<velisto::QueueLiveAndAgentStatusDTO>& records) {
    std::vector<QueueInfo> infos;
    infos.reserve(records.size());
    // Weak because the entries end up in the model's own `list`; a strong pointer would make the
    // model keep itself alive.
    std::weak_ptr<QueueInfoDelegate> delegate = std::static_pointer_cast<QueueInfoDelegate>(shared_from_this());
    for (const auto& record : records) {
        auto info = QueueInfo::from(record);
        info.delegate = delegate;
        info.restSource = environment_.restSource;
        infos.push_back(std::move(info));
    }
    auto sum = [&records](std::int64_t velisto::QueueLiveAndAgentStatusDTO::*field) {
        std::int64_t total = 0;
        for (const auto& record : records) total = saturatingAdd(total, record.*field);
        return total;
    };
    std::int64_t active = 0;
    // A queue without a status counts as active here, while its entry shows offline.
    for (const auto& record : records) active += record.agentStatus != velisto::AgentStatus::offline;

    // The values go out one after another, not as a single change, so the list is briefly newer
    // than the totals. The error is cleared last, whether it came from a load or a transition.
    list.send(infos);
    sumTotalCalls.send(sum(&velisto::QueueLiveAndAgentStatusDTO::totalCalls));
    sumAgentsPaused.send(sum(&velisto::QueueLiveAndAgentStatusDTO::agentsPaused));
    sumAgentsReworking.send(sum(&velisto::QueueLiveAndAgentStatusDTO::agentsReworking));
    sumTotalCallsInSeconds.send(sum(&velisto::QueueLiveAndAgentStatusDTO::totalCallsSeconds));
    sumTotalPauseSeconds.send(sum(&velisto::QueueLiveAndAgentStatusDTO::totalPauseSeconds));
    sumTotalReworkingSeconds.send(sum(&velisto::QueueLiveAndAgentStatusDTO::totalReworkingSeconds));
    sumActiveQueues.send(active);
    error.send(std::nullopt);
}

void QueueManagerViewModel::transitionFailed(QueueFailure failure, std::function<void()> done) {
    error.send(QueueManagerViewError::transition(failure));
    if (done) done();
}

void QueueManagerViewModel::viewAppeared() {
    ++viewsConnected_;
    setReloading(viewsConnected_ > 0);
}

// Must pair with viewAppeared(), as the count is not clamped. With two views the count goes 1, 2,
// 1, 0, and only the first and last step change the reloading.
void QueueManagerViewModel::viewDisappeared() {
    --viewsConnected_;
    setReloading(viewsConnected_ > 0);
}

void QueueManagerViewModel::setReloading(bool reloading) {
    if (reloading == reloading_) return;
    reloading_ = reloading;
    if (!reloading) return cancelTask();
    // Each start gets a task of its own, so a cancelled run still in its load cannot be revived by
    // a quick restart.
    task_ = std::make_shared<ReloadTask>();
    task_->logger = environment_.logger;
    reloadStep(weak_from_this(), task_);
}

void QueueManagerViewModel::cancelTask() {
    if (!task_ || task_->cancelled) return;
    task_->cancelled = true;
    if (task_->sleeping) task_->end();
}

// Static with a weak model, so that neither the timer nor the load callback keeps the model alive
// between steps.
void QueueManagerViewModel::reloadStep(std::weak_ptr<QueueManagerViewModel> model, std::shared_ptr<ReloadTask> task) {
    auto self = model.lock();
    if (!self) return;
    self->load([model, task] {
        if (task->cancelled) return task->end();
        task->sleeping = true;
        // The wait starts when the load is over: a load of 3 s gives a period of 13 s. The timer
        // is not withdrawn on cancel, so its callback checks `ended` first.
        platform::MainQueue::asyncAfter(kReloadInterval, [model, task] {
            if (task->ended) return;
            task->sleeping = false;
            reloadStep(model, task);
        });
    });
}

}  // namespace app
