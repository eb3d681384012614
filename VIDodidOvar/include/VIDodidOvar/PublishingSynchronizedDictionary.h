#pragma once
// The observable form of SynchronizedDictionary: the same serial-queue
// discipline, and every write ends by sending the whole new map to the
// subscribers of publisher(), on the thread that runs the write and while the
// write still holds the queue (so maps arrive in write order). A write that
// changes nothing still sends. A new subscriber gets the current map at once.
// Subscribers and filter predicates run on the queue: they must not call
// synchronous operations of the same container.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/CurrentValueSubject.h"
#include "platform/DispatchQueue.h"
#include "platform/Publisher.h"
#include "VIDodidOvar/SynchronizedDictionary.h"

namespace vidodidovar {

template <class K, class V, class Hash = std::hash<K>>
class PublishingSynchronizedDictionary {
public:
    using Map = std::unordered_map<K, V, Hash>;

    PublishingSynchronizedDictionary() : PublishingSynchronizedDictionary(Map{}) {}
    explicit PublishingSynchronizedDictionary(Map initial)
        : state_(std::make_shared<State>(std::move(initial))),
          queue_(kSynchronizedDictionaryQueueLabel, platform::DispatchQueue::Kind::serial) {}
    PublishingSynchronizedDictionary(const PublishingSynchronizedDictionary&) = delete;
    PublishingSynchronizedDictionary& operator=(const PublishingSynchronizedDictionary&) = delete;

    // Never finishes, also not when the container is destroyed.
    platform::Publisher<Map> publisher() const { return state_->subject.publisher(); }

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

    void set(K key, std::optional<V> value) {
        queue_.asyncBarrier([s = state_, key = std::move(key), value = std::move(value)]() mutable {
            if (value) {
                s->map.insert_or_assign(std::move(key), std::move(*value));
            } else {
                s->map.erase(key);
            }
            s->publish();
        });
    }

    // One-turn read-modify-write of one entry, see SynchronizedDictionary.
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
            s->publish();
        });
    }

    void removeAll() {
        queue_.asyncBarrier([s = state_] {
            Map().swap(s->map);
            s->publish();
        });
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

    // Replaces the whole content (nothing is merged); waits for its turn.
    void update(Map keysAndValues) {
        queue_.sync([&] {
            state_->map = std::move(keysAndValues);
            state_->publish();
        });
    }

    // Keeps exactly the entries for which `keep` is true; waits for its turn.
    void filter(const std::function<bool(const K&, const V&)>& keep) {
        queue_.sync([&] {
            for (auto it = state_->map.begin(); it != state_->map.end();) {
                it = keep(it->first, it->second) ? std::next(it) : state_->map.erase(it);
            }
            state_->publish();
        });
    }

private:
    struct State {
        explicit State(Map m) : map(std::move(m)), subject(map) {}
        void publish() { subject.send(map); }
        Map map;
        platform::CurrentValueSubject<Map> subject;
    };
    std::shared_ptr<State> state_;
    platform::DispatchQueue queue_;
};

}  // namespace vidodidovar
