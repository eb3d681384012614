#pragma once
// The chat module's dictionary that many threads may use at once: reads run
// side by side, a write runs alone. A read that follows a write on the same
// thread sees that write. Values are handed out as copies, so keep shared
// pointers in it to share objects.

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace dazererkit {

template <class Key, class Value>
class SynchronizedDictionary {
public:
    SynchronizedDictionary() = default;
    SynchronizedDictionary(const SynchronizedDictionary&) = delete;
    SynchronizedDictionary& operator=(const SynchronizedDictionary&) = delete;

    // The value of the key, or none.
    std::optional<Value> get(const Key& key) const
    {
        std::shared_lock lock(access_);
        const auto it = dictionary_.find(key);
        if (it == dictionary_.end()) return std::nullopt;
        return it->second;
    }
    // Sets the value; none removes the key.
    void set(const Key& key, std::optional<Value> value)
    {
        std::unique_lock lock(access_);
        if (value) {
            dictionary_.insert_or_assign(key, std::move(*value));
        } else {
            dictionary_.erase(key);
        }
    }
    // The key's value; without one, `value`, stored. In one step, so two
    // threads that both found the key missing get the same value back.
    Value valueOrInsert(const Key& key, Value value)
    {
        std::unique_lock lock(access_);
        return dictionary_.try_emplace(key, std::move(value)).first->second;
    }
    std::size_t count() const
    {
        std::shared_lock lock(access_);
        return dictionary_.size();
    }
    // Empties the dictionary and hands back what it held.
    std::map<Key, Value> takeAll()
    {
        std::map<Key, Value> taken;
        std::unique_lock lock(access_);
        taken.swap(dictionary_);
        return taken;
    }
    // Empties the dictionary; the values are released outside the lock.
    void removeAll()
    {
        std::map<Key, Value> released;
        std::unique_lock lock(access_);
        released.swap(dictionary_);
        lock.unlock();
    }

private:
    mutable std::shared_mutex access_;
    std::map<Key, Value> dictionary_;
};

}  // namespace dazererkit
