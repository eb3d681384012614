#pragma once
// An in-memory cache of values by key with a lifetime per entry and a limit
// on the number of entries. An entry is never handed out from its
// expiration date on: a look-up that finds it expired removes it and
// reports it missing. Past the limit, inserting a new key drops the entry
// used longest ago. The owner may keep the cache as JSON: a list of
// {"key", "value", "expirationDate"} objects (the date in seconds since
// 2001-01-01 UTC); the cache itself writes no file.
//
// Threads: any; one lock guards the entries.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Util/CacheDate.h"
#include "platform/Result.h"

namespace app {

template <class Key, class Value>
class CacheService {
public:
    using Date = std::chrono::system_clock::time_point;
    using DateProvider = std::function<Date()>;

    struct CachedEntry {
        Key key;
        Value value;
        Date expirationDate;
    };

    // The configuration of a decoded cache: 12 hours, 50 entries.
    static constexpr std::chrono::seconds kDefaultLifetime{43200};
    static constexpr std::size_t kDefaultMaximumEntryCount = 50;

    explicit CacheService(DateProvider dateProvider = {}, std::chrono::duration<double> entryLifetime = kDefaultLifetime,
                          std::size_t maximumEntryCount = kDefaultMaximumEntryCount)
        : currentDate_(dateProvider ? std::move(dateProvider) : [] { return std::chrono::system_clock::now(); }),
          cachedEntryLifetime_(entryLifetime),
          limit_(maximumEntryCount) {}

    std::size_t countLimit() const { return limit_; }
    std::chrono::duration<double> cachedEntryLifetime() const { return cachedEntryLifetime_; }

    // Stores the entry under its key, replacing any entry of that key.
    void insert(CachedEntry entry) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(entry.key); found != index_.end()) order_.erase(found->second);
        order_.push_front(std::move(entry));
        index_[order_.front().key] = order_.begin();
        while (limit_ > 0 && order_.size() > limit_) {
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }
    // Stores a value that expires one lifetime from now.
    void insert(Key key, Value value) {
        const auto expiration = currentDate_() + std::chrono::duration_cast<Date::duration>(cachedEntryLifetime_);
        insert(CachedEntry{std::move(key), std::move(value), expiration});
    }

    // The entry while the clock is before its expiration date; none (and
    // the entry removed) from that date on.
    std::optional<CachedEntry> entry(const Key& key) {
        const Date now = currentDate_();
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        if (!(now < found->second->expirationDate)) {
            order_.erase(found->second);
            index_.erase(found);
            return std::nullopt;
        }
        order_.splice(order_.begin(), order_, found->second);  // used now
        return *found->second;
    }

    void removeValue(const Key& key) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            order_.erase(found->second);
            index_.erase(found);
        }
    }

    // The keys that have an entry (expired ones until they are looked up).
    std::vector<Key> keys() const {
        std::lock_guard lock(mutex_);
        std::vector<Key> result;
        result.reserve(order_.size());
        for (const auto& held : order_) result.push_back(held.key);
        return result;
    }

    // The entries that have not expired; the expired ones are removed.
    nlohmann::json encode() {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& key : keys()) {
            if (auto held = entry(key)) {
                list.push_back({{"key", held->key},
                                {"value", held->value},
                                {"expirationDate", cacheSecondsSinceReference(held->expirationDate)}});
            }
        }
        return list;
    }

    // A cache of the default configuration holding every listed entry with
    // its own expiration date (expired ones go on their first look-up).
    // Fails as a whole for anything but a list of complete entries.
    static platform::Result<std::unique_ptr<CacheService>> decode(const nlohmann::json& json,
                                                                  DateProvider dateProvider = {}) {
        if (!json.is_array()) return platform::Error{EINVAL, "cache: not a list"};
        auto cache = std::make_unique<CacheService>(std::move(dateProvider));
        std::size_t position = 0;
        for (const auto& item : json) {
            const std::string where = "cache: entry " + std::to_string(position++);
            if (!item.is_object()) return platform::Error{EINVAL, where + " is no object"};
            for (const char* name : {"key", "value", "expirationDate"})
                if (!item.contains(name)) return platform::Error{EINVAL, where + " lacks \"" + name + "\""};
            const auto& date = item.at("expirationDate");
            if (!date.is_number() || !cacheDateInRange(date.get<double>()))
                return platform::Error{EINVAL, where + ": \"expirationDate\" is no date"};
            try {
                cache->insert(CachedEntry{item.at("key").template get<Key>(), item.at("value").template get<Value>(),
                                          cacheDateFromReference(date.get<double>())});
            } catch (const nlohmann::json::exception&) {
                return platform::Error{EINVAL, where + ": key or value of the wrong type"};
            }
        }
        return cache;
    }

private:
    DateProvider currentDate_;
    std::chrono::duration<double> cachedEntryLifetime_;
    std::size_t limit_;
    mutable std::mutex mutex_;
    // Most recently used first.
    std::list<CachedEntry> order_;
    std::unordered_map<Key, typename std::list<CachedEntry>::iterator> index_;
};

}  // namespace app
