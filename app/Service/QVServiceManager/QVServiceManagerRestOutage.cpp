// The REST server's outages: a request that did not reach the server, or
// that the server could not serve, starts a watch that asks for the
// server's version on a jittered back-off; once it answers, the user's data
// is loaded again, so what failed meanwhile comes without anyone touching
// the window.
#include "QVLogging/Logger.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

#include <string>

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
                                            const std::optional<velisto::UrlRequest>&, velisto::BaseRestController&) {
    log().error("👻 fail with error: " + error.description());
    if (isOutage(error)) watchRestServer();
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
    {
        std::lock_guard lock(restOutageMutex_);
        restProbePending_ = false;
    }
    auto manager = restControllerManager();
    if (!manager) return;  // logged out meanwhile: nothing to retry
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    // A failed answer comes back through didFailTaskWithError, which asks
    // again after the next wait.
    manager->maintainanceControllerRestController()->get(
        [weakSelf](velisto::RestResult<velisto::VersionResponseDTO> answer) {
            auto self = weakSelf.lock();
            if (!self || !answer) return;
            self->sharedDefaults().restControllerManagerVersion.setWrappedValue(answer.value().apiVersion);
            {
                std::lock_guard lock(self->restOutageMutex_);
                self->restOutageBackoff_.reset();
            }
            self->log().info("REST server answers again: loading the user's data again");
            self->refreshAllUserDataFromServer(true, [] {});
        });
}

}  // namespace app
