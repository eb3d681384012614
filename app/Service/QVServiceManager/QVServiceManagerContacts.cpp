// The favourites (the user's private phone book on the PBX) and the search
// in the global phone book.

#include <algorithm>

#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"
#include "VelistoRestConnector/PhoneBookPrivateControllerRestController.h"

namespace app {

void QVServiceManager::loadFavoriten(bool force,
                                     std::function<void(ListLoadResult<framework::VelistoFavorit>)> completion) {
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    auto shared = std::make_shared<std::function<void(ListLoadResult<framework::VelistoFavorit>)>>(std::move(completion));
    loadCacheAndServer<framework::VelistoFavorit>(
        listLoadContext(), kFavoritenCacheLifetime, force, std::nullopt,
        [weakSelf, shared](NetServiceCallback<framework::VelistoFavorit> done) {
            if (auto self = weakSelf.lock()) return self->loadFavoritenFromServer(std::move(done), *shared);
            // Without the service object the caller hears noUserData, never
            // a stale list.
            (*shared)(framework::QVServiceManagerError::noUserData());
        },
        [weakSelf, shared](ListLoadResult<framework::VelistoFavorit> result) {
            auto self = weakSelf.lock();
            if (result && self) {
                self->log().info("Appending Favorites to ContactMappingService");
                self->contactIndex().append(result.value().content);
            }
            (*shared)(std::move(result));
        });
}

void QVServiceManager::loadFavoritenFromServer(
    NetServiceCallback<framework::VelistoFavorit> completion,
    const std::function<void(ListLoadResult<framework::VelistoFavorit>)>& callerCompletion) {
    // Without a login the caller hears noUserData at once, never the stale
    // list of the previous login.
    auto manager = restControllerManager();
    if (!hasValidCredentials() || !manager) {
        callerCompletion(framework::QVServiceManagerError::noUserData());
        return;
    }
    manager->phoneBookPrivateControllerRestController()->get(
        [completion = std::move(completion)](velisto::RestResult<std::vector<velisto::PhoneBookPrivateResponseDTO>> answer) {
            if (!answer) {
                completion(std::nullopt, framework::QVServiceManagerError::from(answer.failure()));
                return;
            }
            ElementList<framework::VelistoFavorit> favorites;
            favorites.reserve(answer.value().size());
            for (const auto& entry : answer.value()) favorites.push_back(framework::makeFavorit(entry));
            completion(std::move(favorites), std::nullopt);
        });
}

void QVServiceManager::searchFavoritenOnServer(const std::string& suche, std::function<void(FavoritenResult)> completion) {
    if (!hasValidCredentials()) {
        completion(framework::QVServiceManagerError::noUserData());
        return;
    }
    {
        // A search for the same text joins the running request; another
        // text gets a request of its own, so nobody is handed another
        // text's results.
        std::lock_guard lock(pendingMutex_);
        auto waiting = std::find_if(pendingResponses_.begin(), pendingResponses_.end(),
                                    [&](const auto& entry) { return entry.first == suche; });
        if (waiting != pendingResponses_.end()) {
            waiting->second.push_back(std::move(completion));
            return;
        }
        pendingResponses_.emplace_back(suche, std::vector<std::function<void(FavoritenResult)>>{std::move(completion)});
    }
    auto manager = restControllerManager();
    if (!manager) {
        finishSearch(suche, framework::QVServiceManagerError::noUserData());
        return;
    }
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    manager->phoneBookGlobalControllerRestController()->get(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, suche,
        [weakSelf, suche](velisto::RestResult<std::vector<velisto::PhoneBookGlobalResponseDTO>> answer) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (!answer) {
                self->finishSearch(suche, framework::QVServiceManagerError::netServiceError(answer.failure()));
                return;
            }
            std::vector<framework::VelistoFavorit::Ptr> favorites;
            favorites.reserve(answer.value().size());
            for (const auto& entry : answer.value()) favorites.push_back(framework::makeFavorit(entry));
            self->finishSearch(suche, std::move(favorites));
        });
}

void QVServiceManager::finishSearch(const std::string& suche, const FavoritenResult& result) {
    std::vector<std::function<void(FavoritenResult)>> waiting;
    {
        std::lock_guard lock(pendingMutex_);
        auto entry = std::find_if(pendingResponses_.begin(), pendingResponses_.end(),
                                  [&](const auto& e) { return e.first == suche; });
        if (entry == pendingResponses_.end()) return;
        waiting = std::move(entry->second);
        pendingResponses_.erase(entry);
    }
    for (auto& completion : waiting) completion(result);
}

void QVServiceManager::save(const framework::VelistoFavorit& favorit, FavoritCompletion completion) {
    auto manager = restControllerManager();
    auto request = framework::phoneBookPrivateRequest(favorit);
    if (!hasValidCredentials() || !manager) {
        completion(nullptr, framework::QVServiceManagerError::noUserData());
        return;
    }
    if (!request) {
        completion(nullptr, framework::QVServiceManagerError::codingError());
        return;
    }
    auto answered = [completion = std::move(completion)](velisto::RestResult<velisto::PhoneBookPrivateResponseDTO> answer) {
        if (!answer) {
            completion(nullptr, framework::QVServiceManagerError::from(answer.failure()));
            return;
        }
        completion(framework::makeFavorit(answer.value()), std::nullopt);
    };
    auto controller = manager->phoneBookPrivateControllerRestController();
    if (auto id = framework::phoneBookEntryId(favorit)) {
        controller->put(*request, *id, std::move(answered));
    } else {
        controller->post(*request, std::move(answered));
    }
}

void QVServiceManager::delete_(const framework::VelistoFavorit& favorit,
                               std::function<void(std::optional<framework::QVServiceManagerError>)> completion) {
    auto manager = restControllerManager();
    const auto id = framework::phoneBookEntryId(favorit);
    if (!hasValidCredentials() || !manager) {
        completion(framework::QVServiceManagerError::noUserData());
        return;
    }
    if (!id) {
        completion(framework::QVServiceManagerError::codingError());
        return;
    }
    manager->phoneBookPrivateControllerRestController()->delete_(
        *id, [completion = std::move(completion)](velisto::RestResult<velisto::Unit> answer) {
            if (!answer) {
                completion(framework::QVServiceManagerError::from(answer.failure()));
            } else {
                completion(std::nullopt);
            }
        });
}

}  // namespace app
