/*
 * Runs one store's open from start to finish on references into that store, so the handle and the
 * ready flag set here are the store's own. What differs between stores arrives as callbacks and
 * texts, and some null texts also switch off the check or log line they belong to. The order is
 * fixed: the key is applied before anything reads the file, the version is read before tables are
 * created or updated, and the ready flag comes last.
 */
#include "StoreOpener.h"

#include "SqlStatement.h"
#include "dazerer/Logger.h"
#include "dazerer/storage/DbFunctions.h"

namespace duzi {

namespace {

// The stores' lines have always named their own openStore.
constexpr const char* kFunction = "openStore";

} // namespace

int32_t openVersionedStore(const StoreOpening& s)
{
    const StoreOpenTexts& t = s.texts;
    LOGGER(DEBUGGING, kFunction, t.entered);
    // Held until return, so the callbacks run under it. The mutex is not recursive: no callback
    // may call a method that takes it again, as storeConversation does.
    std::lock_guard<std::mutex> guard(s.lock);
    // An open store holds no key any more: it answers "already open" first.
    if (s.ready) {
        if (t.alreadyOpen != nullptr) {
            LOGGER(WARNING, kFunction, t.alreadyOpen);
        }
        return t.alreadyOpenCode;
    }
    const bool keyed = s.key != nullptr && !s.key->empty();
    if (t.keyRequired && !keyed) {
        LOGGER(ERROR, kFunction, " No password defined.");
        return -1;
    }
    // A connection left open by a failed attempt is not reused.
    s.close();
    if (s.beforeOpen) {
        if (const int32_t code = s.beforeOpen(); code != 0) {
            return code;
        }
    }

    int32_t code = openConnection(s.path, &s.db);
    s.setCode(code);
    if (code != SQLITE_OK) {
        if (isSqlFailure(code)) {
            s.record();
        }
        if (t.openFailedWithInfo) {
            // A failed open can leave a null handle, hence the check.
            LOGGER(ERROR, kFunction, t.openFailed, code, ", info: ", s.db != nullptr ? sqlite3_errmsg(s.db) : "");
        } else {
            LOGGER(ERROR, kFunction, t.openFailed, code, ", ", s.lastError);
        }
        // Closed after logging, since the message is read from this handle.
        s.close();
        return code;
    }
    if (keyed) {
        // Must precede the first read. A wrong key usually passes here and shows only when a later
        // step reads the file.
        code = sqlite3_key(s.db, s.key->data(), static_cast<int>(s.key->size()));
        if (t.keyFailed != nullptr) {
            s.setCode(code);
            if (code != SQLITE_OK) {
                s.record();
                LOGGER(ERROR, kFunction, t.keyFailed, code, ", info: ", sqlite3_errmsg(s.db));
                return code;
            }
        }
    }
    sqlite3_busy_timeout(s.db, kSqlBusyTimeoutMs);

    if (s.migrate) {
        int32_t stepCode = 0;
        const int32_t result = migrateDatabase(s.db, stepCode, t.migrationLabel);
        if (isSqlFailure(stepCode) || result != 0) {
            s.setCode(result);
            LOGGER(ERROR, kFunction, t.migrationFailed);
            return result;
        }
    }
    if (s.afterKey) {
        if (const int32_t result = s.afterKey(); result != 0) {
            return result;
        }
    }

    int32_t stepCode = 0;
    const int32_t stored = getUserVersion(s.db, stepCode);
    s.setCode(stepCode);
    if (stored < 0) {
        s.record();
        if (t.unreadable != nullptr) {
            LOGGER(ERROR, kFunction, t.unreadable, stepCode);
            s.close();
        }
        return stepCode;
    }
    // SQLite reports 0 for a file whose version was never set, so 0 means new.
    if (stored == 0) {
        code = s.createTables();
        s.setCode(code);
        if (code != 0) {
            s.close();
            LOGGER(ERROR, kFunction, t.creationFailed);
            return code;
        }
    } else {
        // Runs for current files too. In SQLiteStoreConv, stored 8 is raised to 9 first; then a
        // match with this build's version gives 0, and a mismatch gives 1 and ends in the
        // rollback.
        s.begin();
        if (s.update(stored) != 0) {
            s.rollback();
            s.close();
            if (t.updateFailedWithVersion) {
                LOGGER(ERROR, kFunction, t.updateFailed, stored);
            } else {
                LOGGER(ERROR, kFunction, t.updateFailed);
            }
            return 1;
        }
        s.commit();
    }

    // Without the version the next open would take the file for a new one
    // and create its tables again, losing every stored row.
    code = setUserVersion(s.db, s.version);
    s.setCode(code);
    if (isSqlFailure(code)) {
        s.record();
        if (t.versionNotSetWithInfo) {
            LOGGER(ERROR, kFunction, t.versionNotSet, code, ", info: ", sqlite3_errmsg(s.db));
        } else {
            LOGGER(ERROR, kFunction, t.versionNotSet, code);
        }
        return code;
    }
    if (s.finish) {
        if (const int32_t result = s.finish(); result != 0) {
            return result;
        }
    }
    s.ready = true;
    LOGGER(DEBUGGING, kFunction, t.left);
    return 0;
}

} // namespace duzi
