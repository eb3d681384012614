#pragma once
// The list disk cache: the last known copy of each list fetched from the
// telephone system, one JSON file {"content", "date"} per key in the folder
// "cache" of the application-group container, with an in-memory layer that
// hands the same objects to every reader of the process.
//
// Every operation may be called from any thread and blocks it for its file
// work, except loadCache(), which reads on the thread pool and answers on
// the main queue. The cache never judges the age of an entry: callers
// compare creatingDate with their own limit. Errors are platform::Error;
// a key without a file fails with kNoCacheAvailable.

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/QVCacheable.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/Result.h"

namespace framework {

template <class V>
struct CacheResult {
    std::chrono::system_clock::time_point creatingDate;
    V content;
};

class QVCacheManager {
public:
    using Clock = std::chrono::system_clock;
    // The error code of a read for a key without a file ("noCacheAvailable").
    static constexpr int kNoCacheAvailable = -1;
    // Cache files are read up to this size.
    static constexpr std::uintmax_t kMaxFileBytes = 128u * 1024u * 1024u;

    struct Options {
        // The application-group container; none: no file is read or written.
        std::function<std::optional<std::filesystem::path>()> container;
        // The earlier place of the files (the user's caches folder).
        std::filesystem::path cachesFolder;
        std::function<Clock::time_point()> now;
    };

    static QVCacheManager& shared();
    static Options processOptions();
    explicit QVCacheManager(Options options);
    QVCacheManager(const QVCacheManager&) = delete;
    QVCacheManager& operator=(const QVCacheManager&) = delete;

    template <QVCacheable T>
    using ListResult = platform::Result<CacheResult<std::vector<std::shared_ptr<T>>>>;

    // Memory first, else the file (which is then kept in memory).
    template <QVCacheable T>
    ListResult<T> getCache(std::optional<std::string> key = std::nullopt);

    // Reads on the thread pool; the completion runs on the main queue.
    template <QVCacheable T>
    void loadCache(std::optional<std::string> key, std::function<void(ListResult<T>)> completion);

    // Keeps the list in memory, then writes its file (in place). An absent
    // date means now. The memory layer keeps the list also when the write
    // fails.
    template <QVCacheable T>
    platform::Result<void> cache(const std::vector<std::shared_ptr<T>>& object, std::optional<std::string> key = std::nullopt,
                                 std::optional<Clock::time_point> date = std::nullopt);

    // Deletes the ".cache" files of the cache folder and empties memory.
    void invalidateCache();
    void removeAllDotCacheFiles();

    std::optional<std::vector<Participant::Ptr>> lastCachedParticipants();
    std::optional<std::vector<Kurzwahl::Ptr>> lastCachedKurzwahlen();
    std::optional<std::vector<VelistoFavorit::Ptr>> lastCachedFavoriten();

    // The file of a key (moving an earlier file in first); none without a
    // container.
    std::optional<std::filesystem::path> cacheFileURL(const std::string& key);

private:
    using RecordSink = std::function<void(const nlohmann::ordered_json&)>;
    using RecordAt = std::function<nlohmann::ordered_json(std::size_t)>;
    // The file's JSON, or an error already logged as "Error Loading Cache".
    // Each entry of its "content" list goes to `eachRecord` as the parser
    // reads it and is then dropped (the object keeps an empty list there): a
    // parsed document of a long list is many times its text.
    platform::Result<nlohmann::ordered_json> readObject(const std::string& key, const std::filesystem::path& file,
                                                        const RecordSink& eachRecord);
    // Writes {"content": [records], "date": seconds} a record at a time to
    // the file's replacement, so the text is never held whole.
    platform::Result<void> writeRecords(const std::string& key, std::size_t count, const RecordAt& recordAt,
                                        double date);
    // The compact text of a value, as the cache files hold it.
    static void appendText(std::string& out, const nlohmann::ordered_json& value);
    void logURL(const std::filesystem::path& file);
    void logLoadError(const std::string& key, const std::string& description);
    std::optional<std::any> memory(const std::string& key);
    void remember(const std::string& key, std::any value);
    static double secondsSinceReference(Clock::time_point moment);
    static Clock::time_point fromReference(double seconds);

    Options options_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::any> cacheDictionary_;
};

template <QVCacheable T>
QVCacheManager::ListResult<T> QVCacheManager::getCache(std::optional<std::string> key) {
    using Value = CacheResult<std::vector<std::shared_ptr<T>>>;
    const std::string name = key.value_or(listCacheKey<T>());
    if (auto held = memory(name)) {
        if (const auto* result = std::any_cast<Value>(&*held)) return *result;
    }
    const auto file = cacheFileURL(name);
    if (file) logURL(*file);
    if (!file || !std::filesystem::exists(*file)) return platform::Error{kNoCacheAvailable, "noCacheAvailable"};
    // Each record becomes its value as it is read; the first that does not
    // read fails the list once the file is known to be whole.
    std::vector<std::shared_ptr<T>> list;
    std::optional<platform::Error> badRecord;
    auto object = readObject(name, *file, [&](const nlohmann::ordered_json& record) {
        if (badRecord) return;
        auto model = T::LocalSerializationModel::fromJson(record);
        if (model) list.push_back(T::make(model.value()));
        else badRecord = model.error();
    });
    if (!object) return object.error();
    const auto& json = object.value();
    const auto date = json.find("date");
    const auto content = json.find("content");
    if (date == json.end() || !date->is_number() || content == json.end()) {
        platform::Error error{EINVAL, "the record lacks \"content\" or \"date\""};
        logLoadError(name, error.message);
        return error;
    }
    if (!content->is_array()) badRecord = platform::Error{0, listCacheKey<T>() + ": not an array"};
    if (badRecord) {
        logLoadError(name, badRecord->message);
        return *badRecord;
    }
    Value result{fromReference(date->template get<double>()), std::move(list)};
    remember(name, result);
    return result;
}

template <QVCacheable T>
void QVCacheManager::loadCache(std::optional<std::string> key, std::function<void(ListResult<T>)> completion) {
    platform::GlobalQueue::async([this, key = std::move(key), completion = std::move(completion)] {
        auto result = std::make_shared<ListResult<T>>(getCache<T>(key));
        platform::MainQueue::async([completion, result] { completion(std::move(*result)); });
    });
}

template <QVCacheable T>
platform::Result<void> QVCacheManager::cache(const std::vector<std::shared_ptr<T>>& object,
                                             std::optional<std::string> key, std::optional<Clock::time_point> date) {
    const std::string name = key.value_or(listCacheKey<T>());
    const Clock::time_point moment = date.value_or(options_.now());
    remember(name, CacheResult<std::vector<std::shared_ptr<T>>>{moment, object});
    return writeRecords(
        name, object.size(), [&object](std::size_t at) { return object[at]->localSerializationModel().toJson(); },
        secondsSinceReference(moment));
}

}  // namespace framework
