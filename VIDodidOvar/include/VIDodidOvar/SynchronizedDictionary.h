#pragma once
// A map shared between threads. Every access is one turn of the container's
// own serial queue: reads wait for their turn and return copies, writes are
// queued and return at once. A thread that writes and then reads sees its
// own write. Read-modify-write goes through updateValue(), which is one turn;
// a get() followed by a set() is two turns and may lose a concurrent update.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/DispatchQueue.h"

namespace vidodidovar {

inline constexpr const char* kSynchronizedDictionaryQueueLabel = "SynchronizedDicionaryAccess";

template <class K, class V, class Hash = std::hash<K>>
class SynchronizedDictionary {
public:
    using Map = std::unordered_map<K, V, Hash>;

    SynchronizedDictionary() : SynchronizedDictionary(Map{}) {}
    explicit SynchronizedDictionary(Map initial)
        : state_(std::make_shared<State>(std::move(initial))),
          queue_(kSynchronizedDictionaryQueueLabel, platform::DispatchQueue::Kind::serial) {}
    SynchronizedDictionary(const SynchronizedDictionary&) = delete;
    SynchronizedDictionary& operator=(const SynchronizedDictionary&) = delete;

    std::size_t count() const {
        return queue_.sync([s = state_.get()] { return s->map.size(); });
    }
    bool isEmpty() const { return count() == 0; }

    std::optional<V> get(const K& key) const {
        return queue_.sync([&]() -> std::optional<V> {
            auto it = state_->map.find(key);
            if (it == state_->map.end()) return std::nullopt;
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
        });
    }

    // Changes the entry of `key` in one turn: `change` gets the current value
    // (or none) and may set, change or reset it (reset removes the key).
    // Queued like a write; `change` runs on the container's queue and must
    // not call back into this container.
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
        });
    }

    void removeAll() {
        queue_.asyncBarrier([s = state_] { Map().swap(s->map); });
    }

    std::vector<V> values() const {
        return queue_.sync([s = state_.get()] {
            std::vector<V> out;
            out.reserve(s->map.size());
            for (const auto& entry : s->map) out.push_back(entry.second);
            return out;
        });
    }
    std::vector<K> keys() const {
        return queue_.sync([s = state_.get()] {
            std::vector<K> out;
            out.reserve(s->map.size());
            for (const auto& entry : s->map) out.push_back(entry.first);
            return out;
        });
    }
    Map allKeysAndValues() const {
        return queue_.sync([s = state_.get()] { return s->map; });
    }

    // Same keys with equal values; the two snapshots are taken one after the
    // other, left first.
    friend bool operator==(const SynchronizedDictionary& a, const SynchronizedDictionary& b) {
        if (&a == &b) return true;
        return a.allKeysAndValues() == b.allKeysAndValues();
    }

private:
    struct State {
        explicit State(Map m) : map(std::move(m)) {}
        Map map;
    };
    // Queued writes hold the state, so they still land after the container is gone.
    std::shared_ptr<State> state_;
    platform::DispatchQueue queue_;
};

}  // namespace vidodidovar
