// The favourites (the user's private phone book on the PBX) and the search
// in the global phone book.

#include <algorithm>

#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/RecordsConsumed.h"
#include "app/Service/QVServiceManager/ServiceContacts.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"
#include "VelistoRestConnector/PhoneBookPrivateControllerRestController.h"

namespace app {

namespace {

// The contacts of a phone-book answer.
template <class Entry>
std::vector<framework::VelistoFavorit::Ptr> favoritesOf(std::vector<Entry>&& entries) {
    return valuesConsuming(std::move(entries), [](const Entry& entry) { return framework::makeFavorit(entry); });
}

}  // namespace

void ServiceContacts::loadFavoriten(bool force,
                                    std::function<void(ListLoadResult<framework::VelistoFavorit>)> completion) {
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    auto shared = std::make_shared<std::function<void(ListLoadResult<framework::VelistoFavorit>)>>(std::move(completion));
    loadCacheAndServer<framework::VelistoFavorit>(
        owner_.listLoadContext(), kFavoritenCacheLifetime, force, std::nullopt,
        [weakSelf, shared](NetServiceCallback<framework::VelistoFavorit> done) {
            if (auto self = weakSelf.lock()) return self->contacts().loadFavoritenFromServer(std::move(done), *shared);
            // Without the service object the caller hears noUserData, never
            // a stale list.
            (*shared)(framework::QVServiceManagerError::noUserData());
        },
        [weakSelf, shared](ListLoadResult<framework::VelistoFavorit> result) {
            auto self = weakSelf.lock();
            if (result && self) {
                self->environment().logger->info("Appending Favorites to ContactMappingService");
                self->contactIndex().append(result.value().content);
            }
            (*shared)(std::move(result));
        });
}

void ServiceContacts::loadFavoritenFromServer(
    NetServiceCallback<framework::VelistoFavorit> completion,
    const std::function<void(ListLoadResult<framework::VelistoFavorit>)>& callerCompletion) {
    // Without a login the caller hears noUserData at once, never the stale
    // list of the previous login.
    auto manager = owner_.restControllerManager();
    if (!owner_.hasValidCredentials() || !manager) {
        callerCompletion(framework::QVServiceManagerError::noUserData());
        return;
    }
    manager->phoneBookPrivateControllerRestController()->get(
        [completion = std::move(completion)](velisto::RestResult<std::vector<velisto::PhoneBookPrivateResponseDTO>> answer) {
            if (!answer) {
                completion(std::nullopt, framework::QVServiceManagerError::from(answer.error()));
                return;
            }
            completion(favoritesOf(std::move(answer).value()), std::nullopt);
        });
}

void ServiceContacts::searchFavoritenOnServer(const std::string& suche, std::function<void(FavoritenResult)> completion) {
    if (!owner_.hasValidCredentials()) {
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
    auto manager = owner_.restControllerManager();
    if (!manager) {
        finishSearch(suche, framework::QVServiceManagerError::noUserData());
        return;
    }
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    // Each entry becomes its hit as soon as it is decoded, so the phone
    // book's entries are never whole beside the hits made from them. The
    // hits are the answer queue's alone until the completion hands them on.
    auto hits = std::make_shared<std::vector<framework::VelistoFavorit::Ptr>>();
    manager->phoneBookGlobalControllerRestController()->get(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, suche,
        [hits](velisto::PhoneBookGlobalResponseDTO&& entry) { hits->push_back(framework::makeFavorit(entry)); },
        [weakSelf, suche, hits](velisto::RestResult<std::size_t> answer) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (!answer) {
                // A failed list shows none of the hits made before it failed.
                std::vector<framework::VelistoFavorit::Ptr>().swap(*hits);
                self->contacts().finishSearch(suche, framework::QVServiceManagerError::netServiceError(answer.error()));
                return;
            }
            hits->shrink_to_fit();
            self->contacts().finishSearch(suche, std::move(*hits));
        });
}

void ServiceContacts::finishSearch(const std::string& suche, const FavoritenResult& result) {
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

void ServiceContacts::reloadFavoritenThen(std::function<void()> next) {
    // Every list shows the server's state after a write, whatever its outcome.
    loadFavoriten(true, [next = std::move(next)](ListLoadResult<framework::VelistoFavorit>) { next(); });
}

void ServiceContacts::save(const framework::VelistoFavorit& favorit, FavoritCompletion completion) {
    auto manager = owner_.restControllerManager();
    auto request = framework::phoneBookPrivateRequest(favorit);
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    auto finish = [weakSelf, completion = std::move(completion)](framework::VelistoFavorit::Ptr stored,
                                                                  std::optional<framework::QVServiceManagerError> error) {
        auto self = weakSelf.lock();
        if (!self) return completion(std::move(stored), std::move(error));
        self->contacts().reloadFavoritenThen([completion, stored, error] { completion(stored, error); });
    };
    if (!owner_.hasValidCredentials() || !manager) {
        finish(nullptr, framework::QVServiceManagerError::noUserData());
        return;
    }
    if (!request) {
        finish(nullptr, framework::QVServiceManagerError::codingError());
        return;
    }
    auto answered = [finish](velisto::RestResult<velisto::PhoneBookPrivateResponseDTO> answer) {
        if (!answer) {
            finish(nullptr, framework::QVServiceManagerError::from(answer.error()));
            return;
        }
        finish(framework::makeFavorit(answer.value()), std::nullopt);
    };
    auto controller = manager->phoneBookPrivateControllerRestController();
    if (auto id = framework::phoneBookEntryId(favorit)) {
        controller->put(*request, *id, std::move(answered));
    } else {
        controller->post(*request, std::move(answered));
    }
}

void ServiceContacts::delete_(const framework::VelistoFavorit& favorit,
                              std::function<void(std::optional<framework::QVServiceManagerError>)> completion) {
    auto manager = owner_.restControllerManager();
    const auto id = framework::phoneBookEntryId(favorit);
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    auto finish = [weakSelf, completion = std::move(completion)](std::optional<framework::QVServiceManagerError> error) {
        auto self = weakSelf.lock();
        if (!self) return completion(std::move(error));
        self->contacts().reloadFavoritenThen([completion, error] { completion(error); });
    };
    if (!owner_.hasValidCredentials() || !manager) {
        finish(framework::QVServiceManagerError::noUserData());
        return;
    }
    if (!id) {
        finish(framework::QVServiceManagerError::codingError());
        return;
    }
    manager->phoneBookPrivateControllerRestController()->delete_(*id, [finish](velisto::RestResult<velisto::Unit> answer) {
        if (!answer) {
            finish(framework::QVServiceManagerError::from(answer.error()));
        } else {
            finish(std::nullopt);
        }
    });
}

}  // namespace app
