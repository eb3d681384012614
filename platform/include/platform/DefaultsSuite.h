#pragma once
// Key-value settings suites shared between the program's processes.
//
// Files (one JSON file per suite, format "calvoria-defaults" version 1):
//   standard():   <appGroupContainer("Calvoria")>/Preferences/standard.json
//   suite(name):  <appGroupContainer(name)>/Preferences/<name>.json
// i.e. below $XDG_DATA_HOME (or $CALVORIA_APP_GROUP_DIR when set, for tests).
// Each value is stored with its kind, so data, text and numbers stay apart.
//
// Writes take an exclusive flock on "<file>.lock", re-read the file, apply
// the change, and replace the file atomically (temporary file, fsync,
// rename, fsync of the folder): two processes writing different keys lose
// nothing. A change that leaves the file's values as they are writes
// nothing. Reads see another process's writes without a restart: the file
// is read again whenever its identity, size or times changed.
//
// Entries are decoded one by one: an entry that cannot be read (bad base64,
// unknown kind, nested deeper than 256 levels) is skipped and reported by
// its key alone; a file cut short keeps the entries before the cut. A file
// that is no defaults file at all is read as empty. Either way the next
// write first moves the original aside to "<file>.corrupt-<unix ms>"
// instead of overwriting it; a file of a newer format version is read for
// the kinds this program knows and moved aside to "<file>.version-<N>-<unix
// ms>" before this program rewrites it. Reports go to the error handler and
// RuntimeLog and never quote the file's values. Temporary files left by
// killed writes are removed by the next write.
//
// One object per file in a process (suite(name) returns the same object for
// the same name); all operations are thread-safe.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DefaultsValue.h"
#include "platform/Result.h"

namespace platform {

class DefaultsSuite {
    struct Key {};

public:
    using ErrorHandler = std::function<void(const std::string& message)>;

    static std::shared_ptr<DefaultsSuite> standard();
    // No suite when the name is not a safe folder name or the container
    // cannot be created.
    static std::shared_ptr<DefaultsSuite> suite(std::string_view name);
    // A suite kept in `file` (tools and tests).
    static std::shared_ptr<DefaultsSuite> atPath(const std::filesystem::path& file);

    DefaultsSuite(Key, std::filesystem::path file);
    ~DefaultsSuite();
    DefaultsSuite(const DefaultsSuite&) = delete;
    DefaultsSuite& operator=(const DefaultsSuite&) = delete;

    const std::filesystem::path& path() const { return file_; }

    std::optional<DefaultsValue> object(std::string_view key);
    // Only a data entry.
    std::optional<DefaultsValue::Data> data(std::string_view key);
    // A text entry as it is; an integer or real as its decimal text; a truth
    // value as "1" or "0"; anything else none.
    std::optional<std::string> string(std::string_view key);
    // The same reading of an entry already read (one look at the file for
    // several readings of one entry).
    static std::optional<std::string> stringOf(const DefaultsValue& value);
    // An integer; a real (truncated); a truth value as 1 or 0; a text that
    // is exactly a decimal integer. Anything else none.
    std::optional<std::int64_t> integer(std::string_view key);
    // A real or integer; a truth value as 1 or 0; a text that is a number.
    std::optional<double> real(std::string_view key);
    // A truth value; a number (non-zero is true); a text "true"/"yes"/"1" or
    // "false"/"no"/"0" in any case. Anything else none.
    std::optional<bool> boolean(std::string_view key);

    // Stores `value` under `key`, replacing an entry of any kind. A real
    // that is not finite is refused (JSON cannot hold it).
    Result<void> set(std::string_view key, DefaultsValue value);
    Result<void> remove(std::string_view key);

    DefaultsValue::Dictionary dictionaryRepresentation();

    // Reports of corrupt files and failed writes; also sent to RuntimeLog.
    // Called with the suite busy: the handler must not call back into it.
    void setErrorHandler(ErrorHandler handler);

    // Diagnostics: how often a read looked at the file for changes.
    std::uint64_t fileChecks() const { return fileChecks_.load(std::memory_order_relaxed); }

private:
    struct Signature;
    struct Cache;
    void refreshLocked();
    void removeStaleTemporaries();
    void report(const std::string& message);
    Result<void> mutate(const std::function<void(DefaultsValue::Dictionary&)>& change);

    const std::filesystem::path file_;
    std::mutex mutex_;
    std::unique_ptr<Cache> cache_;
    ErrorHandler onError_;
    std::atomic<std::uint64_t> fileChecks_{0};
};

}  // namespace platform
