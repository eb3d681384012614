// Chat repository against plain prepared statements on a SQLCipher file with
// the same schema and key: inserting 100 000 events into one conversation,
// then paging through it 50 events at a time from the newest, 200 pages (the
// schema has no index on the event number, so every page scans the table and
// paging all 2000 pages would take minutes on both sides). Prints both
// rates and their ratio. Both sides do the same work per event (existence
// check, number read and advance, insert) inside one enclosing transaction,
// so the figures compare the repository's own cost rather than the disk.
//
// The library's log level is that of an application running at error
// verbosity (1); a second argument sets another (5 = every trace line).
//
//   dazerer_storage_bench [events] [log level]

#include "StorageTestSupport.h"
#include "dazerer/Logger.h"
#include "dazerer/appRepository/AppRepository.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace storagetest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPagedEvents = 200 * 50;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rates {
    double insertPerSecond = 0;
    double pagedPerSecond = 0;
};

const char* const kSchema =
    "CREATE TABLE conversations(name VARCHAR NOT NULL PRIMARY KEY, since TIMESTAMP, nextMsgNumber UNSIGNED INTEGER, "
    "state INTEGER, data BLOB);"
    "CREATE TABLE events (eventid VARCHAR NOT NULL, inserted TIMESTAMP, msgNumber UNSIGNED INTEGER, state INTEGER, "
    "data BLOB,convName VARCHAR NOT NULL, PRIMARY KEY(eventid, convName), FOREIGN KEY(convName) REFERENCES "
    "conversations(name));"
    "CREATE TABLE objects (objectid VARCHAR NOT NULL, inserted TIMESTAMP, state INTEGER, data BLOB,event VARCHAR NOT "
    "NULL, conv VARCHAR NOT NULL, PRIMARY KEY(objectid, event), FOREIGN KEY(event, conv) REFERENCES events(eventid, "
    "convName));"
    "CREATE TABLE attachmentStatus (msgId VARCHAR NOT NULL, partnerName VARCHAR, status INTEGER, PRIMARY KEY(msgId));"
    "PRAGMA user_version = 1;";

std::string payload(int i)
{
    return "{\"message\":\"benchmark event number " + std::to_string(i) + " with a typical short text body\"}";
}

Rates runRepository(const std::string& path, int count)
{
    duzi::AppRepository* repo = duzi::AppRepository::getStore();
    repo->setKey(kKey);
    if (repo->openStore(path) != 0) {
        std::fprintf(stderr, "repository open failed: %s\n", repo->getLastError());
        std::exit(1);
    }
    repo->storeConversation("bob", "conversation");
    Rates rates;
    auto start = Clock::now();
    repo->beginTransaction();
    for (int i = 0; i < count; ++i) {
        if (repo->insertEvent("bob", "event-" + std::to_string(i), payload(i), 1) != 101) {
            std::fprintf(stderr, "insert failed: %s\n", repo->getLastError());
            std::exit(1);
        }
    }
    repo->commitTransaction();
    rates.insertPerSecond = count / seconds(start);

    start = Clock::now();
    int paged = 0;
    int32_t offset = -1;
    for (;;) {
        auto events = std::make_unique<duzi::AppRepository::StringList>();
        int32_t last = 0;
        repo->loadEvents("bob", offset, 50, -1, events, last);
        paged += static_cast<int>(events->size());
        if (events->empty() || last <= 1 || paged >= kPagedEvents) {
            break;
        }
        offset = last - 1;
    }
    rates.pagedPerSecond = paged / seconds(start);
    delete repo;
    return rates;
}

struct Stmt {
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    int run()
    {
        const int code = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return code;
    }
    sqlite3_stmt* s = nullptr;
};

Rates runPlain(const std::string& path, int count)
{
    RawDb raw(path, kKey);
    sqlite3* db = raw.handle();
    raw.exec("PRAGMA foreign_keys=ON;");
    raw.exec(kSchema);
    raw.exec("INSERT INTO conversations VALUES ('bob', strftime('%s','now'), 1, 0, 'conversation');");
    Stmt exists(db, "SELECT data, msgNumber FROM events WHERE eventid=?1 AND convName=?2;");
    Stmt readNumber(db, "SELECT nextMsgNumber FROM conversations WHERE name =?1;");
    Stmt advance(db, "UPDATE conversations SET nextMsgNumber=?1 WHERE name=?2;");
    Stmt insert(db, "INSERT INTO events (eventid, inserted, msgNumber, state, data, convName)VALUES (?1, "
                    "strftime('%s', ?2, 'unixepoch'), ?3, ?4, ?5, ?6);");
    Stmt pageQuery(db, "SELECT data, msgNumber FROM events WHERE convName=?1 AND msgNumber<=?2 ORDER BY msgNumber "
                       "DESC LIMIT ?3;");
    const std::string name = "bob";
    Rates rates;
    auto start = Clock::now();
    raw.exec("BEGIN IMMEDIATE TRANSACTION;");
    for (int i = 0; i < count; ++i) {
        const std::string id = "event-" + std::to_string(i);
        const std::string data = payload(i);
        sqlite3_bind_text(exists.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(exists.s, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        exists.run();
        sqlite3_bind_text(readNumber.s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_step(readNumber.s);
        const int number = sqlite3_column_int(readNumber.s, 0);
        sqlite3_reset(readNumber.s);
        sqlite3_bind_int(advance.s, 1, number + 1);
        sqlite3_bind_text(advance.s, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        advance.run();
        sqlite3_bind_text(insert.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert.s, 2, time(nullptr));
        sqlite3_bind_int(insert.s, 3, number);
        sqlite3_bind_int(insert.s, 4, 1);
        sqlite3_bind_blob(insert.s, 5, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert.s, 6, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (insert.run() != SQLITE_DONE) {
            std::fprintf(stderr, "plain insert failed: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
    }
    raw.exec("COMMIT;");
    rates.insertPerSecond = count / seconds(start);

    start = Clock::now();
    int paged = 0;
    int start_number = count;
    for (;;) {
        sqlite3_bind_text(pageQuery.s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int(pageQuery.s, 2, start_number);
        sqlite3_bind_int(pageQuery.s, 3, 50);
        int rows = 0;
        int last = 0;
        std::string sink;
        while (sqlite3_step(pageQuery.s) == SQLITE_ROW) {
            sink.assign(static_cast<const char*>(sqlite3_column_blob(pageQuery.s, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(pageQuery.s, 0)));
            last = sqlite3_column_int(pageQuery.s, 1);
            ++rows;
        }
        sqlite3_reset(pageQuery.s);
        paged += rows;
        if (rows == 0 || last <= 1 || paged >= kPagedEvents) {
            break;
        }
        start_number = last - 1;
    }
    rates.pagedPerSecond = paged / seconds(start);
    return rates;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int logLevel = argc > 2 ? std::atoi(argv[2]) : 1;
    duzi::setDuziLogLevel(logLevel);
    TestFolder folder;
    const Rates plain = runPlain(folder.file("plain.db"), count);
    const Rates repo = runRepository(folder.file("repository.db"), count);
    std::printf("events: %d, log level %d\n", count, logLevel);
    std::printf("insert  repository %10.0f /s   plain %10.0f /s   ratio %.2f\n", repo.insertPerSecond,
                plain.insertPerSecond, repo.insertPerSecond / plain.insertPerSecond);
    std::printf("paging  repository %10.0f /s   plain %10.0f /s   ratio %.2f\n", repo.pagedPerSecond,
                plain.pagedPerSecond, repo.pagedPerSecond / plain.pagedPerSecond);
    return 0;
}
