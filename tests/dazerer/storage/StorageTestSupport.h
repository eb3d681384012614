#pragma once
// Shared pieces of the storage tests: a private folder per test, the test
// key, a raw SQLCipher connection to prepare or inspect files, and a clock
// the tests move by hand.

#include "testsupport/TempDir.h"

#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace storagetest {

// 32 bytes; distinctive so the file scan would find them if they leaked.
inline const std::string kKey = "K3y-Bytes-For-The-Grep-Test-0042";
inline const std::string kOtherKey = "another-32-byte-database-key-xyz";

class TestFolder {
public:
    TestFolder()
    {
        auto made = testsupport::TempDir::create("storage");
        if (!made) {
            std::fprintf(stderr, "cannot make a test folder: %s\n", made.error().c_str());
            std::abort();
        }
        dir_ = std::make_unique<testsupport::TempDir>(std::move(*made));
    }
    std::string file(const std::string& name) const { return dir_->file(name).string(); }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
};

// A connection of its own to a database file, keyed when key is not empty.
class RawDb {
public:
    explicit RawDb(const std::string& path, const std::string& key = std::string())
    {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (!key.empty()) {
            sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
        }
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

    // First column of the first row as integer; -1 when no row came.
    int64_t queryInt(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        int64_t value = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            value = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
        return value;
    }

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Milliseconds since 1970, moved by the test.
struct ManualClock {
    std::atomic<int64_t> millis{1'700'000'000'000};
    auto source()
    {
        return [this] { return millis.load(); };
    }
};

} // namespace storagetest
