// Chat repository against plain prepared statements on a SQLCipher file with
// the same schema, indexes and key: inserting 100 000 events into one
// conversation, then reading pages of 50 events: the newest page (what a chat
// window opens with) again and again, and every page from the newest to the
// oldest. Prints the rates, the time of one page on both sides and their
// ratio. Both sides do the same work per event (existence check, number read
// and advance, insert) inside one enclosing transaction, and per newest page
// (the highest number, then the page), so the figures compare the
// repository's own cost rather than the disk.
//
// Then the ratchet's receive path with the staged-key table empty and full:
// the time to receive one genuine message (see StagedKeyReceive.cpp).
//
// The library's log level is that of an application running at error
// verbosity (1); a second argument sets another (5 = every trace line).
//
//   dazerer_storage_bench [events] [log level]

#include "StorageTestSupport.h"
#include "dazerer/Logger.h"
#include "dazerer/appRepository/AppRepository.h"

#include "StagedKeyReceive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>

using namespace storagetest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageSize = 50;
constexpr int kNewestPageReads = 3000;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rates {
    double insertPerSecond = 0;
    double pagedPerSecond = 0;   // walking every page, newest to oldest
    double newestPageMicros = 0; // one read of the newest page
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
    "CREATE INDEX idxEventsConvNumber ON events (convName, msgNumber);"
    "CREATE INDEX idxEventsConvInserted ON events (convName, inserted);"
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
    for (int i = 0; i < kNewestPageReads; ++i) {
        auto events = std::make_unique<duzi::AppRepository::StringList>();
        int32_t last = 0;
        repo->loadEvents("bob", -1, kPageSize, -1, events, last);
        if (events->size() != static_cast<size_t>(std::min(kPageSize, count))) {
            std::fprintf(stderr, "newest page has %zu events\n", events->size());
            std::exit(1);
        }
    }
    rates.newestPageMicros = seconds(start) * 1e6 / kNewestPageReads;

    start = Clock::now();
    int paged = 0;
    int32_t offset = -1;
    for (;;) {
        auto events = std::make_unique<duzi::AppRepository::StringList>();
        int32_t last = 0;
        repo->loadEvents("bob", offset, kPageSize, -1, events, last);
        paged += static_cast<int>(events->size());
        if (events->empty() || last <= 1) {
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

    // One page from start down; its row count, the last number in last.
    auto page = [&](int startNumber, int& last) {
        sqlite3_bind_text(pageQuery.s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int(pageQuery.s, 2, startNumber);
        sqlite3_bind_int(pageQuery.s, 3, kPageSize);
        int rows = 0;
        std::list<std::unique_ptr<std::string>> events;
        while (sqlite3_step(pageQuery.s) == SQLITE_ROW) {
            events.push_back(std::make_unique<std::string>(
                static_cast<const char*>(sqlite3_column_blob(pageQuery.s, 0)),
                static_cast<size_t>(sqlite3_column_bytes(pageQuery.s, 0))));
            last = sqlite3_column_int(pageQuery.s, 1);
            ++rows;
        }
        sqlite3_reset(pageQuery.s);
        return rows;
    };

    start = Clock::now();
    for (int i = 0; i < kNewestPageReads; ++i) {
        sqlite3_bind_text(readNumber.s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_step(readNumber.s);
        const int highest = sqlite3_column_int(readNumber.s, 0) - 1;
        sqlite3_reset(readNumber.s);
        int last = 0;
        if (page(highest, last) != std::min(kPageSize, count)) {
            std::fprintf(stderr, "plain newest page incomplete\n");
            std::exit(1);
        }
    }
    rates.newestPageMicros = seconds(start) * 1e6 / kNewestPageReads;

    start = Clock::now();
    int paged = 0;
    int startNumber = count;
    for (;;) {
        int last = 0;
        const int rows = page(startNumber, last);
        paged += rows;
        if (rows == 0 || last <= 1) {
            break;
        }
        startNumber = last - 1;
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
    std::printf("paging  repository %10.0f /s   plain %10.0f /s   ratio %.2f   (every page, newest to oldest)\n",
                repo.pagedPerSecond, plain.pagedPerSecond, repo.pagedPerSecond / plain.pagedPerSecond);
    std::printf("newest page of %d  repository %8.1f us   plain %8.1f us   ratio %.2f   (target: at least 0.80)\n",
                kPageSize, repo.newestPageMicros, plain.newestPageMicros,
                plain.newestPageMicros / repo.newestPageMicros);
    // A short run (CTest's) times a few messages only: each commit is synced.
    reportStagedKeyReceive(folder, std::clamp(count / 500, 10, 200));
    return 0;
}
