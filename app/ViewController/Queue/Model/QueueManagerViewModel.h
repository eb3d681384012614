#pragma once
// The call-centre screen's model: the user's queues as the PBX reports them,
// seven totals over all of them, whether the server offers the queues at
// all, and the error the screen shows.
//
// - Nothing is loaded until a queue view is on screen. While at least one
//   is (the views count themselves in and out), the model reloads: one load
//   at once, then one 10 s on the main queue's clock after each load has
//   finished. When the last view leaves, the chain stops: a load in flight
//   still finishes, and "Cancelled" is logged at the wait that follows it.
//   The chain holds the model weakly; a model that goes away ends it.
// - A load applies its answer on the main queue, list and totals replaced
//   as a whole, the error cleared; a failed load keeps list and totals and
//   sets `error` to `loading`. An answer older than one already applied (a
//   slow load overtaken by a later one) is dropped.
// - A server below API version 6, or no REST client, sets `available` to
//   false for the life of the model, without a request.
// - Totals that leave the 64-bit range stop at its ends.
// Main thread only; the published values deliver on it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "app/ViewController/Queue/Model/QueueInfo.h"
#include "app/ViewController/Queue/Model/QueueManagerViewError.h"
#include "platform/CurrentValueSubject.h"

namespace qvlogging {
class Logger;
}

namespace app {

class QueueManagerViewModel final : public QueueInfoDelegate,
                                    public std::enable_shared_from_this<QueueManagerViewModel> {
public:
    struct Environment {
        // The service object's REST client when unset.
        QueueRestSource restSource;
        // The process's logger when unset.
        std::shared_ptr<qvlogging::Logger> logger;
    };
    static constexpr std::chrono::seconds kReloadInterval{10};

    static std::shared_ptr<QueueManagerViewModel> create(Environment environment = {});
    ~QueueManagerViewModel() override;

    platform::CurrentValueSubject<bool> available{true};
    platform::CurrentValueSubject<std::vector<QueueInfo>> list{{}};
    platform::CurrentValueSubject<std::int64_t> sumActiveQueues{0};
    platform::CurrentValueSubject<std::int64_t> sumTotalCalls{0};
    platform::CurrentValueSubject<std::int64_t> sumAgentsPaused{0};
    platform::CurrentValueSubject<std::int64_t> sumAgentsReworking{0};
    platform::CurrentValueSubject<std::int64_t> sumTotalCallsInSeconds{0};
    platform::CurrentValueSubject<std::int64_t> sumTotalPauseSeconds{0};
    platform::CurrentValueSubject<std::int64_t> sumTotalReworkingSeconds{0};
    // Also cleared by the screen when the user dismisses the alert.
    platform::CurrentValueSubject<std::optional<QueueManagerViewError>> error{std::nullopt};

    // One of the seven totals, and its card title; L10n.unknown for any
    // other member.
    using Total = platform::CurrentValueSubject<std::int64_t> QueueManagerViewModel::*;
    static std::string title(Total total);

    // One reload; `done` runs on the main queue once its outcome is applied
    // (or dropped).
    void load(std::function<void()> done) override;
    void load() { load({}); }
    // Sets `error` to `transition` with the error.
    void transitionFailed(QueueFailure error, std::function<void()> done) override;

    // The count of queue views on screen; `reloading` follows it.
    int viewsConnected() const { return viewsConnected_; }
    void viewAppeared();
    void viewDisappeared();
    // Starts (true) or cancels (false) the reload chain; only a change acts.
    bool reloading() const { return reloading_; }
    void setReloading(bool reloading);

private:
    struct ReloadTask;
    explicit QueueManagerViewModel(Environment environment);
    qvlogging::Logger& log() const;
    void apply(std::uint64_t sequence, velisto::RestResult<std::vector<velisto::QueueLiveAndAgentStatusDTO>> answer);
    void applyQueues(const std::vector<velisto::QueueLiveAndAgentStatusDTO>& records);
    static void reloadStep(std::weak_ptr<QueueManagerViewModel> model, std::shared_ptr<ReloadTask> task);
    void cancelTask();

    Environment environment_;
    std::shared_ptr<ReloadTask> task_;
    bool reloading_ = false;
    int viewsConnected_ = 0;
    std::uint64_t issued_ = 0;
    std::uint64_t applied_ = 0;
};

// A sum that stops at the ends of the 64-bit range instead of wrapping.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept;

}  // namespace app
