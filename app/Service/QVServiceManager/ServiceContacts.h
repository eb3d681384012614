#pragma once
// The service object's favourites: the user's private phone book on the
// PBX (from the list cache or the server, written one entry at a time) and
// the search in the global phone book. The service object owns it and
// reaches it through contacts().

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VelistoRestConnector/Result.h"
#include "app/Service/QVServiceManager/CacheOrServerLoader.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "framework/ServerSettings/QVServiceManagerError.h"

namespace app {

class QVServiceManager;

class ServiceContacts {
public:
    static constexpr double kFavoritenCacheLifetime = 518400.0;
    using FavoritenResult = velisto::Result<std::vector<framework::VelistoFavorit::Ptr>, framework::QVServiceManagerError>;
    using FavoritCompletion =
        std::function<void(framework::VelistoFavorit::Ptr, std::optional<framework::QVServiceManagerError>)>;

    // `owner` outlives this object (it holds it).
    explicit ServiceContacts(QVServiceManager& owner) : owner_(owner) {}
    ServiceContacts(const ServiceContacts&) = delete;
    ServiceContacts& operator=(const ServiceContacts&) = delete;

    // Favourites from the cache or the server. Without a login or REST
    // manager at request time the caller gets noUserData (no stale list).
    void loadFavoriten(bool force, std::function<void(ListLoadResult<framework::VelistoFavorit>)> completion);
    // The private phone-book request; without a login or REST manager it
    // answers `callerCompletion` directly (noUserData) and not the loader.
    void loadFavoritenFromServer(NetServiceCallback<framework::VelistoFavorit> completion,
                                 const std::function<void(ListLoadResult<framework::VelistoFavorit>)>& callerCompletion);
    // Global phone-book search. Searches for the same text share one
    // request; each completion runs exactly once.
    void searchFavoritenOnServer(const std::string& suche, std::function<void(FavoritenResult)> completion);
    // Creates (POST) or updates (PUT, numeric identifier) one private
    // phone-book entry; the completion gets the stored entry or none. After
    // the write (or its failure) the favourites are reloaded from the
    // server, then the completion runs.
    void save(const framework::VelistoFavorit& favorit, FavoritCompletion completion);
    // Deletes one private phone-book entry with a numeric identifier; then,
    // as after a save, the favourites are reloaded before the completion.
    void delete_(const framework::VelistoFavorit& favorit,
                 std::function<void(std::optional<framework::QVServiceManagerError>)> completion);

private:
    void finishSearch(const std::string& suche, const FavoritenResult& result);
    void reloadFavoritenThen(std::function<void()> next);

    QVServiceManager& owner_;
    // The completions waiting for the global phone-book search of a text.
    std::mutex pendingMutex_;
    std::vector<std::pair<std::string, std::vector<std::function<void(FavoritenResult)>>>> pendingResponses_;
};

}  // namespace app
