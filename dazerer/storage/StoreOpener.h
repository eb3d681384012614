#pragma once
// The one sequence by which the three stores open their files: under the
// store's lock, open the connection, key it, convert an older SQLCipher
// format when asked, read the schema version, create the tables of a new
// file or bring an older one up inside a transaction, write the version and
// finish. Each store brings its own log words and its own steps; every
// failure returns what that store returned before. Not part of the library's
// public interface.

#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace duzi {

// A store's words in the log while it opens, each written after the
// function name "openStore" as the store always wrote them.
struct StoreOpenTexts {
    const char* entered;
    const char* left;
    // Already open: this warning (none when null) and this result.
    const char* alreadyOpen;
    int32_t alreadyOpenCode;
    // Without a key: " No password defined." and -1; else the store may be
    // opened without encryption.
    bool keyRequired;
    // Followed by the code and either ", info: " and the connection's text,
    // or ", " and the recorded error.
    const char* openFailed;
    bool openFailedWithInfo;
    // The key's result is checked only by a store with this text.
    const char* keyFailed;
    const char* migrationLabel;
    const char* migrationFailed;
    // An unreadable version is logged and the connection closed only by a
    // store with this text.
    const char* unreadable;
    const char* creationFailed;
    // Followed by the stored version when updateFailedWithVersion.
    const char* updateFailed;
    bool updateFailedWithVersion;
    // Followed by the code, and ", info: " with the connection's text when
    // versionNotSetWithInfo.
    const char* versionNotSet;
    bool versionNotSetWithInfo;
};

// One open of one store: its state, its steps and its texts.
struct StoreOpening {
    const StoreOpenTexts& texts;
    // The schema version this build writes.
    int32_t version;
    std::mutex& lock;
    bool& ready;
    sqlite3*& db;
    // The store's recorded error, for the open failure's line.
    const char* lastError;
    const std::string& path;
    // Null or empty: no encryption.
    const std::string* key;
    bool migrate;

    // Keeps the last SQLite code as the store's own.
    std::function<void(int32_t)> setCode;
    // Records the connection's error as the store's last error.
    std::function<void()> record;
    std::function<void()> close;
    // The tables of a new file: 0 or the failing code.
    std::function<int32_t()> createTables;
    // From the stored version to this build's: 0 or a failure.
    std::function<int32_t(int32_t)> update;
    std::function<int32_t()> begin;
    std::function<int32_t()> commit;
    std::function<int32_t()> rollback;
    // Optional steps, each 0 to go on or the result to give up with: before
    // the connection opens, once it is keyed (and converted), and once the
    // version is written.
    std::function<int32_t()> beforeOpen = {};
    std::function<int32_t()> afterKey = {};
    std::function<int32_t()> finish = {};
};

// 0 with the store ready, or the store's failing result.
int32_t openVersionedStore(const StoreOpening& opening);

// What one store's open gives beside the steps every store has.
struct StoreOpenCall {
    const StoreOpenTexts& texts;
    std::mutex& lock;
    const std::string& path;
    const std::string* key;
    bool migrate;
    // Records with the store's own source line (its STORE_RECORD).
    std::function<void()> record;
    std::function<int32_t()> beforeOpen = {};
    std::function<int32_t()> afterKey = {};
    std::function<int32_t()> finish = {};
};

// Opens a store through the steps it has under the usual names (db, ready,
// sqlCode, lastError, DB_VERSION, closeStore, createTables, updateDb and the
// three transaction calls); the store befriends it for that.
struct StoreOpener {
    template <typename Store>
    static int32_t open(Store& store, StoreOpenCall call)
    {
        return openVersionedStore({
            .texts = call.texts,
            .version = Store::DB_VERSION,
            .lock = call.lock,
            .ready = store.ready,
            .db = store.db,
            .lastError = store.lastError,
            .path = call.path,
            .key = call.key,
            .migrate = call.migrate,
            .setCode = [&store](int32_t code) { store.sqlCode = code; },
            .record = std::move(call.record),
            .close = [&store] { store.closeStore(); },
            .createTables = [&store] { return store.createTables(); },
            .update = [&store](int32_t stored) { return store.updateDb(stored, Store::DB_VERSION); },
            .begin = [&store] { return store.beginTransaction(); },
            .commit = [&store] { return store.commitTransaction(); },
            .rollback = [&store] { return store.rollbackTransaction(); },
            .beforeOpen = std::move(call.beforeOpen),
            .afterKey = std::move(call.afterKey),
            .finish = std::move(call.finish),
        });
    }
};

} // namespace duzi
