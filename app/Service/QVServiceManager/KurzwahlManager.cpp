/*
 * Loads the quick-dial keys through the shared cache-or-server loader and saves them by posting
 * the list to the server. Callers that ask while a suitable load is running are parked on it and
 * get its result instead of starting another request. A finished load passes through the contact
 * index, then the parked callers, then the caller that started it. Server answers to loads and
 * saves also replace the published list. The callbacks hold a shared reference to the manager, so
 * it outlives a pending request.
 */
#include "app/Service/QVServiceManager/KurzwahlManager.h"

#include "QVLogging/Logger.h"
#include "VelistoRestConnector/SettingsControllerRestController.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/RecordsConsumed.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/ContactRecordConversions.h"

namespace app {
namespace {

KurzwahlManager::Keys kurzwahlKeys(std::vector<velisto::QuickDiallingResponseDTO>&& records) {
    return valuesConsuming(std::move(records), [](const auto& record) { return framework::makeKurzwahl(record); });
}

velisto::ProvisionedQuickDiallingRequestDTO quickDiallingRequest(const framework::Kurzwahl& key) {
    velisto::ProvisionedQuickDiallingRequestDTO entry;
    entry.internal = key.isIntern;
    entry.buttonId = key.buttonID;
    entry.caption = key.name();
    entry.diallingNow = key.dialNow;
    // The request has no notion of an absent address, so a key without one sends empty text.
    entry.imAddress = key.imAddress().value_or("");
    entry.phoneNumber = key.number();
    return entry;
}

}  // namespace

KurzwahlManager& KurzwahlManager::shared() { return QVServiceManager::sharedInstance()->kurzwahlManager(); }

KurzwahlManager::KurzwahlManager(std::weak_ptr<QVServiceManager> service) : service_(std::move(service)) {}

void KurzwahlManager::loadKurzwahlListe(bool force,
                                        std::function<void(ListLoadResult<framework::Kurzwahl>)> completion) {
    auto service = service_.lock();
    auto manager = service ? service->restControllerManager() : nullptr;
    if (!manager) {
        completion(framework::QVServiceManagerError::noUserData());
        return;
    }
    // Stays empty for a forced load that runs beside an unforced one, so that its end does not
    // close the other load's entry.
    std::optional<std::uint64_t> joinable;
    {
        std::lock_guard lock(loadMutex_);
        // A login is recognised by its REST manager object. If the earlier one is gone, lock()
        // gives null, which never equals the non-null manager here.
        const bool sameLogin = runningLoad_ && runningLoad_->manager.lock() == manager;
        // A forced load can serve every caller; an unforced one may end with a cached list, so
        // only unforced callers join it.
        if (sameLogin && (runningLoad_->forced || !force)) {
            runningLoad_->joined.push_back(std::move(completion));
            return;
        }
        // A forced load beside a running unforced one goes alone; one of an
        // earlier login is replaced, and its waiting callers hear this one.
        if (!sameLogin) {
            std::vector<LoadCompletion> waiting;
            if (runningLoad_) waiting = std::move(runningLoad_->joined);
            // The fresh number separates this load from the one it replaces: if load 1 ends after
            // load 2 took over, its number no longer matches and the callers waiting on load 2
            // stay parked.
            runningLoad_ = RunningLoad{++loadCount_, force, manager, std::move(waiting)};
            joinable = runningLoad_->id;
        }
    }
    loadCacheAndServer<framework::Kurzwahl>(
        service->listLoadContext(), kCacheLifetime, force, std::nullopt,
        [self = shared_from_this(), manager](NetServiceCallback<framework::Kurzwahl> done) {
            // The request uses the REST manager checked at the start, even if the service has
            // another by the time the cache has answered.
            self->loadKurzwahlListeFromServer(manager, std::move(done));
        },
        [self = shared_from_this(), joinable,
         completion = std::move(completion)](ListLoadResult<framework::Kurzwahl> result) {
            // The contact index is fed once per load here; joined callers receive the outcome
            // without feeding it again.
            self->handleLoadedKurzwahlen(std::move(result), [self, joinable, completion](auto outcome) {
                if (joinable) self->finishRunningLoad(*joinable, outcome);
                completion(std::move(outcome));
            });
        });
}

void KurzwahlManager::finishRunningLoad(std::uint64_t id, const ListLoadResult<framework::Kurzwahl>& result) {
    std::vector<LoadCompletion> joined;
    {
        std::lock_guard lock(loadMutex_);
        if (!runningLoad_ || runningLoad_->id != id) return;
        // The entry is taken out under the lock and the callers are told outside it, because a
        // completion may start a new load, which takes the same lock.
        joined = std::move(runningLoad_->joined);
        runningLoad_.reset();
    }
    for (auto& completion : joined) completion(result);
}

void KurzwahlManager::loadKurzwahlListeFromServer(
    const std::shared_ptr<velisto::RestControllerManager>& restControllerManager,
    NetServiceCallback<framework::Kurzwahl> completion) {
    restControllerManager->settingsControllerRestController()->getProvisionedQuickDiallings(
        [self = shared_from_this(), completion = std::move(completion)](
            velisto::RestResult<std::vector<velisto::QuickDiallingResponseDTO>> answer) {
            if (!answer) {
                // A failed request makes the published list absent, although the loader may still
                // hand the callers an older cached list.
                self->setLastCachedKurzwahl(std::nullopt);
                completion(std::nullopt, framework::QVServiceManagerError::from(answer.error()));
                return;
            }
            auto keys = kurzwahlKeys(std::move(answer).value());
            self->setLastCachedKurzwahl(keys);
            // Callers and the cache get the list ordered by button, while the published list keeps
            // the order of the answer.
            completion(framework::sortedByButtonID(keys), std::nullopt);
        });
}

void KurzwahlManager::handleLoadedKurzwahlen(ListLoadResult<framework::Kurzwahl> result,
                                             std::function<void(ListLoadResult<framework::Kurzwahl>)> completion) {
    if (auto service = service_.lock()) {
        // A failed load appends an empty list. This comes before the completion, so callers find
        // the index already updated.
        service->contactIndex().append(result ? result.value().content : Keys{});
    }
    completion(std::move(result));
}

void KurzwahlManager::saveKurwahlliste(const Keys& keys, std::function<void(SaveResult)> completion) {
    auto service = service_.lock();
    auto manager = service ? service->restControllerManager() : nullptr;
    if (!manager) {
        if (service) service->environment().logger->error("Error: noUserData");
        completion(framework::QVServiceManagerError::noUserData());
        return;
    }
    velisto::ProvisionedQuickDiallingsRequestDTO body;
    for (const auto& key : keys) {
        // Null keys and keys lacking a name or a number are left out: of ten keys with three
        // unnamed, seven are posted.
        if (key && !key->name().empty() && !key->number().empty()) {
            body.provisionedQuickDiallings.push_back(quickDiallingRequest(*key));
        }
    }
    // A weak reference keeps a pending save from prolonging the service's life. If the service is
    // gone, only logging and the cache write are skipped; the list is still published and the
    // caller told.
    std::weak_ptr<QVServiceManager> weakService = service;
    manager->settingsControllerRestController()->postProvisionedQuickDiallings(
        body, [self = shared_from_this(), weakService, completion = std::move(completion)](
                  velisto::RestResult<std::vector<velisto::QuickDiallingResponseDTO>> answer) {
            auto service = weakService.lock();
            if (!answer) {
                if (service) service->environment().logger->error("Error: " + answer.error().description());
                completion(framework::QVServiceManagerError::from(answer.error()));
                return;
            }
            auto stored = kurzwahlKeys(std::move(answer).value());
            self->setLastCachedKurzwahl(stored);
            if (service) {
                // The list the server returned is cached, not the one passed in. A failed write is
                // ignored, since the server has already stored the keys.
                const auto context = service->listLoadContext();
                (void)context.cacheManager->cache<framework::Kurzwahl>(stored, std::nullopt, context.currentTime());
            }
            completion(std::move(stored));
        });
}

}  // namespace app
