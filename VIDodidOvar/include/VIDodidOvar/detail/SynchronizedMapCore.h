#pragma once
// The map-on-a-serial-queue logic behind SynchronizedDictionary and
// PublishingSynchronizedDictionary. Every access is one turn of the
// container's own serial queue: reads wait for their turn and return copies,
// queued writes return at once. After a write has changed the map (or found
// nothing to change) it calls its AfterWrite with the new map, on the thread
// that runs the write and while it still holds the queue.
//
// AfterWrite is built once from the initial map and is called as
// `afterWrite(const Map&)`; it lives as long as the queued writes do.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/DispatchQueue.h"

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
    explicit SynchronizedMapCore(Map initial)
        : state_(std::make_shared<State>(std::move(initial))),
          queue_(kSynchronizedDictionaryQueueLabel, platform::DispatchQueue::Kind::serial) {}
    SynchronizedMapCore(const SynchronizedMapCore&) = delete;
    SynchronizedMapCore& operator=(const SynchronizedMapCore&) = delete;

    std::size_t count() const {
        return queue_.sync([s = state_.get()] { return s->map.size(); });
    }
    bool isEmpty() const { return count() == 0; }

    std::optional<V> get(const K& key) const {
        return queue_.sync([&, s = state_.get()]() -> std::optional<V> {
            auto it = s->map.find(key);
            if (it == s->map.end()) return std::nullopt;
            return it->second;
        });
    }

    // An absent value removes the key.
    void set(K key, std::optional<V> value) {
        queue_.asyncBarrier([s = state_, key = std::move(key), value = std::move(value)]() mutable {
            if (value) {
                s->map.insert_or_assign(std::move(key), std::move(*value));
            } else {
                s->map.erase(key);
            }
            s->written();
        });
    }

    // Changes the entry of `key` in one turn: `change` gets the current value
    // (or none) and may set, change or reset it (reset removes the key).
    // Queued like a write; `change` runs on the container's queue and must
    // not call back into this container. A get() followed by a set() is two
    // turns and may lose a concurrent update; this is the safe form.
    void updateValue(K key, std::function<void(std::optional<V>&)> change) {
        queue_.asyncBarrier([s = state_, key = std::move(key), change = std::move(change)]() mutable {
            std::optional<V> current;
            auto it = s->map.find(key);
            if (it != s->map.end()) current = std::move(it->second);
            change(current);
            if (current) {
                s->map.insert_or_assign(std::move(key), std::move(*current));
            } else if (it != s->map.end()) {
                s->map.erase(it);
            }
            s->written();
        });
    }

    void removeAll() {
        queue_.asyncBarrier([s = state_] {
            Map().swap(s->map);
            s->written();
        });
    }

    std::vector<V> values() const {
        return collect([](const auto& entry) -> const V& { return entry.second; });
    }
    std::vector<K> keys() const {
        return collect([](const auto& entry) -> const K& { return entry.first; });
    }
    Map allKeysAndValues() const {
        return queue_.sync([s = state_.get()] { return s->map; });
    }

protected:
    ~SynchronizedMapCore() = default;

    // A write that waits for its turn: `change(Map&)` runs on the calling
    // thread while it holds the queue, then the map goes to AfterWrite.
    template <class F>
    void writeAndWait(F&& change) {
        queue_.sync([&, s = state_.get()] {
            change(s->map);
            s->written();
        });
    }

    const AfterWrite& afterWrite() const { return state_->afterWrite; }

private:
    // One turn: a copy of what `pick` takes from each entry.
    template <class Pick>
    auto collect(Pick pick) const {
        return queue_.sync([s = state_.get(), &pick] {
            std::vector<std::decay_t<decltype(pick(*s->map.begin()))>> out;
            out.reserve(s->map.size());
            for (const auto& entry : s->map) out.push_back(pick(entry));
            return out;
        });
    }

    struct State {
        explicit State(Map m) : map(std::move(m)), afterWrite(map) {}
        void written() { afterWrite(map); }
        Map map;
        AfterWrite afterWrite;
    };
    // Queued writes hold the state, so they still land after the container is gone.
    std::shared_ptr<State> state_;
    platform::DispatchQueue queue_;
};

}  // namespace detail
}  // namespace vidodidovar
