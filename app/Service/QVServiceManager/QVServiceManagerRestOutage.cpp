// The REST server's outages: a request that did not reach the server, or
// that the server could not serve, starts a watch that asks for the
// server's version on a jittered back-off; once it answers, the steps of
// the user's data whose requests failed are loaded again, so what failed
// meanwhile comes without anyone touching the window and what was answered
// is not asked for twice.
#include "QVLogging/Logger.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

#include <string>
#include <utility>

namespace app {

namespace {

// No answer at all, or an answer that says the server cannot serve now.
bool isOutage(const velisto::BaseRestControllerError& error) {
    using Case = velisto::BaseRestControllerError::Case;
    if (error.kind() == Case::underlying) {
        const auto* underlying = error.underlyingValue();
        return underlying && underlying->domain == velisto::UnderlyingError::Domain::transport && underlying->code != -1;
    }
    const auto code = error.statusCode();
    return error.kind() == Case::http && code && (*code == 502 || *code == 503 || *code == 504);
}

}  // namespace

void QVServiceManager::didFailTaskWithError(velisto::RestControllerManager&, const velisto::BaseRestControllerError& error,
                                            const std::optional<velisto::UrlRequest>& request,
                                            velisto::BaseRestController&) {
    log().error("👻 fail with error: " + error.description());
    if (!isOutage(error)) return;
    {
        const auto step = request ? refreshStepOfRequest(request->url) : std::nullopt;
        std::lock_guard lock(restOutageMutex_);
        if (step) {
            // The watch's own version request is the watch, not the settings step.
            if (!(restProbeInFlight_ && *step == RefreshStep::settings)) {
                restFailedSteps_ |= static_cast<RefreshSteps>(*step);
            }
        } else {
            restFailedOutsideSteps_ = true;
        }
    }
    watchRestServer();
}

void QVServiceManager::watchRestServer() {
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(restOutageMutex_);
        if (restProbePending_) return;
        restProbePending_ = true;
        wait = restOutageBackoff_.next();
    }
    log().info("REST server not reached: asking again in " + std::to_string(wait.count()) + " ms");
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    platform::MainQueue::asyncAfter(wait, [weakSelf] {
        if (auto self = weakSelf.lock()) self->env_.background([weakSelf] {
                if (auto strong = weakSelf.lock()) strong->probeRestServer();
            });
    });
}

void QVServiceManager::probeRestServer() {
    auto manager = restControllerManager();
    {
        std::lock_guard lock(restOutageMutex_);
        restProbePending_ = false;
        restProbeInFlight_ = manager != nullptr;
        // Logged out meanwhile: nothing to retry.
        if (!manager) {
            restFailedSteps_ = 0;
            restFailedOutsideSteps_ = false;
            return;
        }
    }
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    // A failed answer comes back through didFailTaskWithError, which asks
    // again after the next wait.
    manager->maintainanceControllerRestController()->get(
        [weakSelf](velisto::RestResult<velisto::VersionResponseDTO> answer) {
            auto self = weakSelf.lock();
            if (!self) return;
            RefreshSteps steps = 0;
            bool outsideSteps = false;
            {
                std::lock_guard lock(self->restOutageMutex_);
                self->restProbeInFlight_ = false;
                if (!answer) return;
                self->restOutageBackoff_.reset();
                steps = std::exchange(self->restFailedSteps_, 0);
                outsideSteps = std::exchange(self->restFailedOutsideSteps_, false);
            }
            self->sharedDefaults().restControllerManagerVersion.setWrappedValue(answer.value().apiVersion);
            // A failed request that no step of the refresh makes is not known
            // well enough to repeat alone: the whole refresh runs, as it did.
            if (outsideSteps || steps == kAllRefreshSteps) {
                self->log().info("REST server answers again: loading the user's data again");
                self->refreshAllUserDataFromServer(true, [] {});
            } else if (steps != 0) {
                self->log().info("REST server answers again: loading again what failed");
                self->refreshUserData(true, steps, [] {});
            }
        });
}

}  // namespace app
