#pragma once
// The locked map behind SynchronizedDictionary and
// PublishingSynchronizedDictionary. Every access is one step under the
// container's own lock, held only for that step: reads return copies, writes
// are done when they return, and no access waits for queued work (a read on
// a pool thread can never hold the pool up). After a write has changed the
// map (or found nothing to change) it calls its AfterWrite with the new map,
// on the writing thread and still under the lock.
//
// AfterWrite is built once from the initial map and is called as
// `afterWrite(const Map&)`.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>


namespace vidodidovar {

inline constexpr const char* kSynchronizedDictionaryQueueLabel = "SynchronizedDicionaryAccess";

namespace detail {

// A write that is done once the map has changed.
struct NothingAfterWrite {
    template <class Map>
    explicit NothingAfterWrite(const Map&) {}
    template <class Map>
    void operator()(const Map&) const {}
};

template <class K, class V, class Hash, class AfterWrite>
class SynchronizedMapCore {
public:
    using Map = std::unordered_map<K, V, Hash>;

    SynchronizedMapCore() : SynchronizedMapCore(Map{}) {}
    explicit SynchronizedMapCore(Map initial) : state_(std::make_unique<State>(std::move(initial))) {}
    SynchronizedMapCore(const SynchronizedMapCore&) = delete;
    SynchronizedMapCore& operator=(const SynchronizedMapCore&) = delete;

    std::size_t count() const {
        std::lock_guard lock(state_->mutex);
        return state_->map.size();
    }
    bool isEmpty() const { return count() == 0; }

    std::optional<V> get(const K& key) const {
        std::lock_guard lock(state_->mutex);
        auto it = state_->map.find(key);
        if (it == state_->map.end()) return std::nullopt;
        return it->second;
    }

    // An absent value removes the key.
    void set(K key, std::optional<V> value) {
        write([&](Map& map) {
            if (value) {
                map.insert_or_assign(std::move(key), std::move(*value));
            } else {
                map.erase(key);
            }
        });
    }

    // Changes the entry of `key` in one step: `change` gets the current value
    // (or none) and may set, change or reset it (reset removes the key).
    // `change` runs under the container's lock and must not wait for another
    // thread that uses this container. A get() followed by a set() is two
    // steps and may lose a concurrent update; this is the safe form.
    void updateValue(K key, std::function<void(std::optional<V>&)> change) {
        write([&](Map& map) {
            std::optional<V> current;
            auto it = map.find(key);
            if (it != map.end()) current = std::move(it->second);
            change(current);
            if (current) {
                map.insert_or_assign(std::move(key), std::move(*current));
            } else if (it != map.end()) {
                map.erase(it);
            }
        });
    }

    void removeAll() {
        Map released;
        write([&](Map& map) { released.swap(map); });
    }

    std::vector<V> values() const {
        return collect([](const auto& entry) -> const V& { return entry.second; });
    }
    std::vector<K> keys() const {
        return collect([](const auto& entry) -> const K& { return entry.first; });
    }
    Map allKeysAndValues() const {
        std::lock_guard lock(state_->mutex);
        return state_->map;
    }

protected:
    ~SynchronizedMapCore() = default;

    // `change(Map&)` runs on the calling thread under the lock, then the map
    // goes to AfterWrite, still under it (so maps arrive in write order).
    template <class F>
    void writeAndWait(F&& change) {
        write(std::forward<F>(change));
    }

    const AfterWrite& afterWrite() const { return state_->afterWrite; }

private:
    template <class F>
    void write(F&& change) {
        std::lock_guard lock(state_->mutex);
        change(state_->map);
        state_->afterWrite(state_->map);
    }

    // One step: a copy of what `pick` takes from each entry.
    template <class Pick>
    auto collect(Pick pick) const {
        std::lock_guard lock(state_->mutex);
        std::vector<std::decay_t<decltype(pick(*state_->map.begin()))>> out;
        out.reserve(state_->map.size());
        for (const auto& entry : state_->map) out.push_back(pick(entry));
        return out;
    }

    struct State {
        explicit State(Map m) : map(std::move(m)), afterWrite(map) {}
        // Recursive: a subscriber that reads the container while a write
        // publishes to it reads instead of deadlocking.
        mutable std::recursive_mutex mutex;
        Map map;
        AfterWrite afterWrite;
    };
    std::unique_ptr<State> state_;
};

}  // namespace detail
}  // namespace vidodidovar
