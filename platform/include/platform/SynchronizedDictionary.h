#pragma once
// A dictionary that any thread may use. Every access goes through the
// instance's own lock (its "access lane"), so accesses are serialised in the
// order they are made and a read after a write by the same thread sees it.
// The lock is recursive: an operation made from inside modify() on the same
// dictionary runs instead of deadlocking. Values are handed out as copies,
// so keep shared pointers in it to share objects.

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

template <class Key, class Value, class Hash = std::hash<Key>>
class SynchronizedDictionary {
public:
    using Map = std::unordered_map<Key, Value, Hash>;
    static constexpr const char* kAccessLabel = "SynchronizedDicionaryAccess";

    SynchronizedDictionary() = default;
    SynchronizedDictionary(const SynchronizedDictionary&) = delete;
    SynchronizedDictionary& operator=(const SynchronizedDictionary&) = delete;

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return map_.size();
    }
    std::optional<Value> get(const Key& key) const {
        std::lock_guard lock(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }
    // Writing none removes the key.
    void set(const Key& key, std::optional<Value> value) {
        std::lock_guard lock(mutex_);
        if (value) {
            map_.insert_or_assign(key, std::move(*value));
        } else {
            map_.erase(key);
        }
    }
    // The key's value; without one, `value`, stored. In one step, so two
    // threads that both found the key missing get the same value back.
    Value valueOrInsert(const Key& key, Value value) {
        std::lock_guard lock(mutex_);
        return map_.try_emplace(key, std::move(value)).first->second;
    }
    // Reads, changes and stores the value of `key` in one exclusive access;
    // leaving it none removes the key.
    void modify(const Key& key, const std::function<void(std::optional<Value>&)>& change) {
        std::lock_guard lock(mutex_);
        std::optional<Value> value;
        auto it = map_.find(key);
        if (it != map_.end()) value = std::move(it->second);
        change(value);
        if (value) {
            map_.insert_or_assign(key, std::move(*value));
        } else {
            map_.erase(key);
        }
    }
    // Empties the dictionary; the values are released outside the lock.
    void removeAll() {
        Map released;
        std::lock_guard lock(mutex_);
        released.swap(map_);
    }
    // Empties the dictionary and hands back what it held.
    Map takeAll() {
        Map taken;
        std::lock_guard lock(mutex_);
        taken.swap(map_);
        return taken;
    }
    Map allKeysAndValues() const {
        std::lock_guard lock(mutex_);
        return map_;
    }
    // The first value `match` accepts, in one access: a search that copied
    // every value first cost an allocation and a reference count a value.
    std::optional<Value> findValue(const std::function<bool(const Value&)>& match) const {
        std::lock_guard lock(mutex_);
        for (const auto& entry : map_) {
            if (match(entry.second)) return entry.second;
        }
        return std::nullopt;
    }
    // Shows `visit` every value in one access; `visit` must not wait on
    // another thread that uses this dictionary.
    void forEachValue(const std::function<void(const Value&)>& visit) const {
        std::lock_guard lock(mutex_);
        for (const auto& entry : map_) visit(entry.second);
    }
    std::vector<Value> values() const {
        std::lock_guard lock(mutex_);
        std::vector<Value> out;
        out.reserve(map_.size());
        for (const auto& entry : map_) out.push_back(entry.second);
        return out;
    }

private:
    mutable std::recursive_mutex mutex_;
    Map map_;
};

}  // namespace platform
