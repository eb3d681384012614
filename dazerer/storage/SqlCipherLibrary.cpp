// The stores' road to SQLCipher, kept private to this module.
//
// SQLCipher exports the same sqlite3_* names as the system SQLite, which the
// SIP engine's libraries load, and SQLCipher calls its own API through the
// dynamic linker as well. In one process the library loaded first serves
// every caller: with the SIP engine first the stores opened their databases
// through the plain SQLite and crashed in sqlite3_key; with SQLCipher first
// the SIP engine's databases ran on SQLCipher. So SQLCipher is not linked
// as a dependency: it is loaded here on first use, locally and bound to
// itself (RTLD_DEEPBIND), and the names this module calls are defined in
// this file, hidden, forwarding to that copy. Neither library then sees the
// other, whatever the order the process loads them in.
//
// Every sqlite3_* function the module calls needs a forwarder here: a
// missing one stays an undefined name, which the link of the module's test
// programs reports. Without the library, opening a store fails with
// SQLITE_CANTOPEN and its message names the missing library.

#include <dlfcn.h>

#include "dazerer/Logger.h"

#define SQLITE_API __attribute__((visibility("hidden")))
#include <sqlcipher/sqlite3.h>
#undef SQLITE_API

namespace duzi::sqlcipherlibrary {

namespace {

// By default every connection takes a block of twenty cache pages at its
// first read, about 130 KB with the cipher's page overhead, and keeps it
// until it closes, however few pages it ever reads: the program holds its
// three stores open for its whole run. Without the block a connection holds
// only the pages it read. Must come before the library's first
// initialisation, so it is set right after loading, before any open.
void keepPageCachesSmall(void* library)
{
    using Config = int (*)(int, ...);
    const auto config = reinterpret_cast<Config>(::dlsym(library, "sqlite3_config"));
    const int code = config ? config(SQLITE_CONFIG_PAGECACHE, static_cast<void*>(nullptr), 0, 0) : SQLITE_MISUSE;
    if (code != SQLITE_OK) {
        LOGGER(WARNING, __func__, " <-- the page cache block stays, code: ", code);
    }
}

}  // namespace

// The library's handle, loaded once; null when it cannot be loaded.
void* handle()
{
    static void* const loaded = [] {
        int flags = RTLD_NOW | RTLD_LOCAL;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The sanitizer runtimes refuse deep binding. A sanitized program
        // that loads the SIP engine as well needs this library loaded before
        // the system SQLite (first among its needed libraries, or preloaded
        // after the runtime), or the library's calls of its own API reach
        // the system SQLite.
        flags |= RTLD_DEEPBIND;
#endif
        void* library = ::dlopen("libsqlcipher.so.0", flags);
        if (library) keepPageCachesSmall(library);
        return library;
    }();
    return loaded;
}

template <class F>
F entry(const char* name)
{
    void* library = handle();
    return library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
}

template <class F>
struct ReturnOf;
template <class R, class... A>
struct ReturnOf<R (*)(A...)> {
    using type = R;
};

}  // namespace duzi::sqlcipherlibrary

// One forwarder: the library's function looked up once, `fallback` returned
// when it is missing.
#define DAZERER_SQLCIPHER_FORWARD(name, fallback, params, args)                 \
    extern "C" duzi::sqlcipherlibrary::ReturnOf<decltype(&::name)>::type name params \
    {                                                                            \
        static const auto target = duzi::sqlcipherlibrary::entry<decltype(&::name)>(#name); \
        if (!target) return fallback;                                            \
        return target args;                                                      \
    }

// clang-format off
DAZERER_SQLCIPHER_FORWARD(sqlite3_open_v2, SQLITE_CANTOPEN,
    (const char* file, sqlite3** db, int flags, const char* vfs), (file, db, flags, vfs))
DAZERER_SQLCIPHER_FORWARD(sqlite3_key, SQLITE_MISUSE, (sqlite3* db, const void* key, int size), (db, key, size))
DAZERER_SQLCIPHER_FORWARD(sqlite3_close, SQLITE_MISUSE, (sqlite3* db), (db))
DAZERER_SQLCIPHER_FORWARD(sqlite3_busy_timeout, SQLITE_MISUSE, (sqlite3* db, int ms), (db, ms))
DAZERER_SQLCIPHER_FORWARD(sqlite3_errmsg, "the SQLCipher library (libsqlcipher.so.0) could not be loaded",
    (sqlite3* db), (db))
DAZERER_SQLCIPHER_FORWARD(sqlite3_extended_errcode, SQLITE_CANTOPEN, (sqlite3* db), (db))
DAZERER_SQLCIPHER_FORWARD(sqlite3_changes, 0, (sqlite3* db), (db))
DAZERER_SQLCIPHER_FORWARD(sqlite3_last_insert_rowid, 0, (sqlite3* db), (db))
DAZERER_SQLCIPHER_FORWARD(sqlite3_get_autocommit, 1, (sqlite3* db), (db))
DAZERER_SQLCIPHER_FORWARD(sqlite3_db_mutex, nullptr, (sqlite3* db), (db))
DAZERER_SQLCIPHER_FORWARD(sqlite3_prepare, SQLITE_MISUSE,
    (sqlite3* db, const char* sql, int size, sqlite3_stmt** stmt, const char** tail), (db, sql, size, stmt, tail))
DAZERER_SQLCIPHER_FORWARD(sqlite3_prepare_v2, SQLITE_MISUSE,
    (sqlite3* db, const char* sql, int size, sqlite3_stmt** stmt, const char** tail), (db, sql, size, stmt, tail))
DAZERER_SQLCIPHER_FORWARD(sqlite3_step, SQLITE_MISUSE, (sqlite3_stmt* stmt), (stmt))
DAZERER_SQLCIPHER_FORWARD(sqlite3_reset, SQLITE_MISUSE, (sqlite3_stmt* stmt), (stmt))
DAZERER_SQLCIPHER_FORWARD(sqlite3_finalize, SQLITE_OK, (sqlite3_stmt* stmt), (stmt))
DAZERER_SQLCIPHER_FORWARD(sqlite3_clear_bindings, SQLITE_MISUSE, (sqlite3_stmt* stmt), (stmt))
DAZERER_SQLCIPHER_FORWARD(sqlite3_bind_null, SQLITE_MISUSE, (sqlite3_stmt* stmt, int i), (stmt, i))
DAZERER_SQLCIPHER_FORWARD(sqlite3_bind_int, SQLITE_MISUSE, (sqlite3_stmt* stmt, int i, int v), (stmt, i, v))
DAZERER_SQLCIPHER_FORWARD(sqlite3_bind_int64, SQLITE_MISUSE,
    (sqlite3_stmt* stmt, int i, sqlite3_int64 v), (stmt, i, v))
DAZERER_SQLCIPHER_FORWARD(sqlite3_bind_text, SQLITE_MISUSE,
    (sqlite3_stmt* stmt, int i, const char* v, int n, void (*d)(void*)), (stmt, i, v, n, d))
DAZERER_SQLCIPHER_FORWARD(sqlite3_bind_blob, SQLITE_MISUSE,
    (sqlite3_stmt* stmt, int i, const void* v, int n, void (*d)(void*)), (stmt, i, v, n, d))
DAZERER_SQLCIPHER_FORWARD(sqlite3_column_type, SQLITE_NULL, (sqlite3_stmt* stmt, int i), (stmt, i))
DAZERER_SQLCIPHER_FORWARD(sqlite3_column_int, 0, (sqlite3_stmt* stmt, int i), (stmt, i))
DAZERER_SQLCIPHER_FORWARD(sqlite3_column_int64, 0, (sqlite3_stmt* stmt, int i), (stmt, i))
DAZERER_SQLCIPHER_FORWARD(sqlite3_column_bytes, 0, (sqlite3_stmt* stmt, int i), (stmt, i))
DAZERER_SQLCIPHER_FORWARD(sqlite3_column_text, nullptr, (sqlite3_stmt* stmt, int i), (stmt, i))
DAZERER_SQLCIPHER_FORWARD(sqlite3_column_blob, nullptr, (sqlite3_stmt* stmt, int i), (stmt, i))
DAZERER_SQLCIPHER_FORWARD(sqlite3_blob_open, SQLITE_MISUSE,
    (sqlite3* db, const char* schema, const char* table, const char* column, sqlite3_int64 row, int flags,
     sqlite3_blob** blob), (db, schema, table, column, row, flags, blob))
DAZERER_SQLCIPHER_FORWARD(sqlite3_blob_write, SQLITE_MISUSE,
    (sqlite3_blob* blob, const void* data, int size, int offset), (blob, data, size, offset))
DAZERER_SQLCIPHER_FORWARD(sqlite3_blob_close, SQLITE_OK, (sqlite3_blob* blob), (blob))
// clang-format on

#undef DAZERER_SQLCIPHER_FORWARD

extern "C" void sqlite3_mutex_enter(sqlite3_mutex* mutex)
{
    static const auto target = duzi::sqlcipherlibrary::entry<decltype(&::sqlite3_mutex_enter)>("sqlite3_mutex_enter");
    if (target) target(mutex);
}

extern "C" void sqlite3_mutex_leave(sqlite3_mutex* mutex)
{
    static const auto target = duzi::sqlcipherlibrary::entry<decltype(&::sqlite3_mutex_leave)>("sqlite3_mutex_leave");
    if (target) target(mutex);
}
