#pragma once
// The observable form of SynchronizedDictionary: the same locking, and every
// write ends by sending the whole new map to the subscribers of publisher(),
// on the writing thread and still under the lock (so maps arrive in write
// order). A write that changes nothing still sends. A new subscriber gets the
// current map at once. Subscribers and filter predicates run under the lock:
// they may read the container but must not wait for another thread using it.

#include <functional>

#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"
#include "VIDodidOvar/detail/SynchronizedMapCore.h"

namespace vidodidovar {

namespace detail {

// Sends the whole map after each write; starts out holding the initial map.
template <class Map>
class PublishWholeMap {
public:
    explicit PublishWholeMap(const Map& initial) : subject_(initial) {}
    void operator()(const Map& map) const { subject_.send(map); }
    platform::Publisher<Map> publisher() const { return subject_.publisher(); }

private:
    platform::CurrentValueSubject<Map> subject_;
};

template <class K, class V, class Hash>
using PublishingMapCore = SynchronizedMapCore<K, V, Hash, PublishWholeMap<std::unordered_map<K, V, Hash>>>;

}  // namespace detail

template <class K, class V, class Hash = std::hash<K>>
class PublishingSynchronizedDictionary : public detail::PublishingMapCore<K, V, Hash> {
    using Core = detail::PublishingMapCore<K, V, Hash>;

public:
    using typename Core::Map;
    using Core::Core;

    // Never finishes, also not when the container is destroyed.
    platform::Publisher<Map> publisher() const { return this->afterWrite().publisher(); }

    // Replaces the whole content (nothing is merged).
    void update(Map keysAndValues) {
        this->writeAndWait([&](Map& map) { map = std::move(keysAndValues); });
    }

    // Keeps exactly the entries for which `keep` is true.
    void filter(const std::function<bool(const K&, const V&)>& keep) {
        this->writeAndWait([&](Map& map) {
            for (auto it = map.begin(); it != map.end();) {
                it = keep(it->first, it->second) ? std::next(it) : map.erase(it);
            }
        });
    }
};

}  // namespace vidodidovar
