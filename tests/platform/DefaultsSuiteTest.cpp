/*
 * Checks a settings store that keeps typed values under keys in one JSON file: reads, what a write
 * does to the file, recovery from damaged content, and writers on several threads. The fixture
 * gives each test its own folder and a path with no file yet, so the first successful set creates
 * it. Results are checked through the suite's reads and through the folder, where inode numbers
 * and files moved aside show what a write did. Reports about bad files go to a handler set on the
 * suite, which must be in place before the first read, or else to the process-wide log.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/DefaultsSuite.h"
#include "platform/RuntimeLog.h"
#include "testsupport/TempDir.h"

namespace fs = std::filesystem;
using platform::DefaultsSuite;
using platform::DefaultsValue;

namespace {

// Every test starts from an empty folder, so key counts and searches for files moved aside need no
// allowance for what an earlier test left.
class DefaultsSuiteTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with empty paths.
    // The error text is evaluated only when the creation failed.
    void SetUp() override {
        auto made = testsupport::TempDir::create("defaults");
        ASSERT_TRUE(made) << made.error();
        folder.emplace(std::move(*made));
        dir = folder->path();
        file = dir / "suite.json";
    }
    // Optional because the folder is made in SetUp, where a failure can be reported, and not when
    // the fixture is constructed. The two paths below only point into it, so it has to stay filled
    // as long as they are used.
    std::optional<testsupport::TempDir> folder;
    fs::path dir;
    fs::path file;
};

TEST_F(DefaultsSuiteTest, TypedReadsFollowTheStoredKind) {
    auto suite = DefaultsSuite::atPath(file);
    // The zero byte would cut a C string short and 255 can't occur in UTF-8, so these four bytes
    // come back whole only if data is not handled as text.
    ASSERT_TRUE(suite->set("data", DefaultsValue::Data{'{', '}', 0, 255}));
    ASSERT_TRUE(suite->set("text", "TRUE"));
    ASSERT_TRUE(suite->set("int", 3));
    ASSERT_TRUE(suite->set("real", 1.5));
    ASSERT_TRUE(suite->set("yes", true));
    ASSERT_TRUE(suite->set("list", DefaultsValue::Array{"a", 2}));

    struct Case {
        const char* key;
        // An empty optional means the accessor must give no value. That is not the same as 0,
        // false or an empty string, and the comparisons below tell them apart.
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<bool> boolean;
        bool isData;
    };
    // Conversions run between text, numbers and booleans, but not from data or lists. For example
    // 1.5 reads as the text "1.5", as the integer 1 with its fraction dropped, and as true; "TRUE"
    // reads as a boolean whatever its case, but not as an integer.
    const Case cases[] = {
        {"data", std::nullopt, std::nullopt, std::nullopt, true},
        {"text", "TRUE", std::nullopt, true, false},
        {"int", "3", 3, true, false},
        {"real", "1.5", 1, true, false},
        {"yes", "1", 1, true, false},
        {"list", std::nullopt, std::nullopt, std::nullopt, false},
        {"missing", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.key);
        EXPECT_EQ(suite->string(tc.key), tc.text);
        EXPECT_EQ(suite->integer(tc.key), tc.integer);
        EXPECT_EQ(suite->boolean(tc.key), tc.boolean);
        EXPECT_EQ(suite->data(tc.key).has_value(), tc.isData);
    }
    EXPECT_EQ(suite->data("data"), (DefaultsValue::Data{'{', '}', 0, 255}));
    EXPECT_EQ(suite->object("list"), DefaultsValue(DefaultsValue::Array{"a", 2}));
    // Six keys were set; asking for "missing" through four accessors must not have added a
    // seventh.
    EXPECT_EQ(suite->dictionaryRepresentation().size(), 6u);
}

TEST_F(DefaultsSuiteTest, ValuesSurviveAFreshReadAndRemoveDeletes) {
    {
        auto suite = DefaultsSuite::atPath(file);
        // Bytes and a negative number inside a dictionary: both have to keep their kind below the
        // top level too, not just their value.
        DefaultsValue::Dictionary nested{{"k", DefaultsValue::Data{1, 2, 3}}, {"n", -7}};
        ASSERT_TRUE(suite->set("nested", nested));
        ASSERT_TRUE(suite->set("gone", "x"));
        ASSERT_TRUE(suite->remove("gone"));
    }
    auto again = DefaultsSuite::atPath(file);  // the first object is gone: read from disk
    auto v = again->object("nested");
    ASSERT_TRUE(v);
    auto* d = v->get<DefaultsValue::Dictionary>();
    // get gives a null pointer when the value holds another kind, so this has to stop the test
    // before the at calls go through the pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->at("k"), DefaultsValue(DefaultsValue::Data{1, 2, 3}));
    EXPECT_EQ(d->at("n"), DefaultsValue(-7));
    EXPECT_FALSE(again->object("gone"));
}

// A write that would store what the file already holds leaves the file
// alone (a setting cleared on every call update must not cost two syncs);
// what another writer stored since is compared against, not the old cache.
TEST_F(DefaultsSuiteTest, OnlyWritesThatChangeTheStoredValuesReplaceTheFile) {
    auto suite = DefaultsSuite::atPath(file);
    ASSERT_TRUE(suite->set("flag", false));
    ASSERT_TRUE(suite->set("other", "x"));
    // Snapshot with flag false and other "x". The fourth case brings it back as the work of
    // another writer.
    fs::copy_file(file, dir / "first.json");
    // A file renamed into place brings its own inode number, while one left alone or rewritten in
    // place keeps the old one. Zero stands for a failed stat, which the loop rules out before it
    // compares.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    struct Case {
        const char* what;
        std::function<platform::Result<void>()> write;
        bool replaces;
        std::function<void()> before = nullptr;
    };
    // The order matters, as each case builds on the state left by the one before. The flag goes
    // from false to true in the third, the fourth puts false back on disk while the suite last
    // stored true, and writing true must then reach the file although it equals that last value.
    const Case cases[] = {
        {"the same value again", [&] { return suite->set("flag", false); }, false},
        {"removing a key that is not there", [&] { return suite->remove("absent"); }, false},
        {"a different value", [&] { return suite->set("flag", true); }, true},
        {"the cached value after another writer stored an older one", [&] { return suite->set("flag", true); }, true,
         [&] {
             // Copied first and then renamed, so that first.json stays and the suite's file is
             // swapped in one step. Copying straight onto the existing file would fail, since
             // copy_file does not overwrite by default.
             fs::copy_file(dir / "first.json", dir / "older.json");
             fs::rename(dir / "older.json", file);
         }},
        {"removing a key that is there", [&] { return suite->remove("other"); }, true},
    };
    for (const auto& c : cases) {
        if (c.before) c.before();
        // Taken after the case's own preparation, whose rename changes the inode too and would
        // otherwise pass for a replacement by the suite.
        const auto before = inode();
        ASSERT_NE(before, ino_t{0}) << c.what;
        ASSERT_TRUE(c.write()) << c.what;
        EXPECT_EQ(inode() != before, c.replaces) << c.what;
    }
    EXPECT_EQ(suite->boolean("flag"), true);
    EXPECT_FALSE(suite->object("other"));
}

TEST_F(DefaultsSuiteTest, NonFiniteRealIsRefusedAndNothingIsLost) {
    auto suite = DefaultsSuite::atPath(file);
    ASSERT_TRUE(suite->set("keep", 1));
    // JSON has no way to write NaN. The refusal must come before anything is stored: the key stays
    // absent and the value set earlier still reads as 1.
    auto r = suite->set("nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(r);
    EXPECT_FALSE(suite->object("nan"));
    EXPECT_EQ(suite->integer("keep"), 1);
}

TEST_F(DefaultsSuiteTest, CorruptFileIsReportedReadAsEmptyAndMovedAsideBeforeTheNextWrite) {
    { std::ofstream(file) << "{ not json"; }
    auto suite = DefaultsSuite::atPath(file);
    std::vector<std::string> reports;
    // Set before any read, so that the report of the first one can't be missed; the count of 1
    // below also shows that opening the suite reads nothing into the void.
    suite->setErrorHandler([&](const std::string& m) { reports.push_back(m); });
    EXPECT_TRUE(suite->dictionaryRepresentation().empty());
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(suite->dictionaryRepresentation().empty());
    EXPECT_EQ(reports.size(), 1u);  // the same bad file is reported once

    // The read alone leaves the bad file in place; it is this write that moves it aside, so the
    // search for it comes afterwards. The kept copy must hold the very text that was there.
    ASSERT_TRUE(suite->set("fresh", "value"));
    std::vector<fs::path> aside;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("suite.json.corrupt-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream in(aside[0]);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{ not json");
    EXPECT_EQ(suite->string("fresh"), "value");
}

// A settings file read before the process set its logger up: its report waits
// for the first log handler, with at most the 15 warnings after it.
TEST_F(DefaultsSuiteTest, AReportBeforeAnyLogHandlerReachesTheFirstOne) {
    // The log keeps lines while no handler is set, and it is shared by the whole process. Taking
    // what earlier tests left and then clearing the handler makes the counts below start from
    // zero.
    platform::RuntimeLog::setHandler([](platform::LogLevel, std::string_view) {});  // takes what was kept
    platform::RuntimeLog::setHandler({});
    { std::ofstream(file) << "{ not json"; }
    // No error handler is set on this suite, so its report goes to the runtime log.
    EXPECT_TRUE(DefaultsSuite::atPath(file)->dictionaryRepresentation().empty());
    for (int i = 0; i < 15; ++i) platform::RuntimeLog::warning("warning " + std::to_string(i));
    platform::RuntimeLog::info("not kept");
    std::vector<std::string> lines;
    platform::RuntimeLog::setHandler([&](platform::LogLevel, std::string_view text) { lines.emplace_back(text); });
    // The handler refers to the local vector, so it is taken out before the test can return.
    platform::RuntimeLog::setHandler({});
    // One report and 15 warnings make 16; the info line is not among them. The report comes first
    // and the last warning, number 14 counted from zero, comes last, so the order is kept too.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_NE(lines.front().find("suite.json"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.back(), "warning 14");
    platform::RuntimeLog::warning("one more");
    platform::RuntimeLog::setHandler([&](platform::LogLevel, std::string_view text) { lines.emplace_back(text); });
    platform::RuntimeLog::setHandler({});
    // 16 lines from before and the one logged since. Handing the kept lines over again would give
    // 33.
    EXPECT_EQ(lines.size(), 17u) << "each kept line is handed over once";
}

// One damaged entry, a file cut short or a newer program's file: the other
// entries are read, a write keeps them, and the original is kept aside.
TEST_F(DefaultsSuiteTest, DamagedFilesKeepTheirReadableEntries) {
    // Two readable entries placed before the damaged "z" in every case, so each file must yield a
    // = "x" and b = 7.
    const std::string good = R"("a":{"string":"x"},"b":{"integer":7})";
    std::string deep;
    // Each round opens an object and a list, so the value sits 50,000 containers deep. A reader
    // that calls itself for each level could run out of stack here.
    for (int i = 0; i < 25000; ++i) deep += R"({"array":[)";
    deep += R"({"bool":true})";
    for (int i = 0; i < 25000; ++i) deep += "]}";
    struct Case {
        const char* name;
        std::string text;
        const char* asidePrefix;
        std::string secret;  // a value text no report may quote
    };
    // The prefix tells how the original is filed: a file of version 2 is set apart under its
    // version, all others as corrupt. The largest double is about 1.8e308, so 1e999 is well-formed
    // JSON that does not fit.
    const std::vector<Case> cases = {
        {"truncated", R"({"format":"calvoria-defaults","values":{)" + good + R"(,"z":{"string":"hunter2-and-mo)",
         "corrupt-", "hunter2"},
        {"bad-base64", R"({"format":"calvoria-defaults","values":{)" + good + R"(,"z":{"data":"hunter2!!"}},"version":1})",
         "corrupt-", "hunter2"},
        {"unknown-kind", R"({"format":"calvoria-defaults","values":{)" + good + R"(,"z":{"colour":"hunter2"}},"version":1})",
         "corrupt-", "hunter2"},
        {"version-2", R"({"format":"calvoria-defaults","values":{)" + good + R"(,"z":{"set":["hunter2"]}},"version":2})",
         "version-2-", "hunter2"},
        {"deep", R"({"format":"calvoria-defaults","values":{)" + good + R"(,"z":)" + deep + R"(},"version":1})",
         "corrupt-", "array"},
        // A number no double holds: the file is damaged there, the read goes on.
        {"overflow", R"({"format":"calvoria-defaults","values":{)" + good + R"(,"z":{"real":1e999}},"version":1})",
         "corrupt-", "1e999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".json");
        { std::ofstream(path, std::ios::binary) << c.text; }
        // Named like a half-written temporary file of this suite. Reading may leave it, but the
        // write below must clear it away.
        const fs::path leftover = dir / (std::string(c.name) + ".json.tmp.99999.0");
        { std::ofstream(leftover) << "half"; }
        auto suite = DefaultsSuite::atPath(path);
        std::vector<std::string> reports;
        suite->setErrorHandler([&](const std::string& m) { reports.push_back(m); });

        EXPECT_EQ(suite->string("a"), "x");
        EXPECT_EQ(suite->integer("b"), 7);
        EXPECT_EQ(suite->object("z"), std::nullopt);
        ASSERT_FALSE(reports.empty());
        // Settings may hold private values, so a report may describe the damage but not quote the
        // entry.
        for (const auto& r : reports) EXPECT_EQ(r.find(c.secret), std::string::npos) << r;

        ASSERT_TRUE(suite->set("c", "new"));
        EXPECT_FALSE(fs::exists(leftover));
        auto fresh = DefaultsSuite::atPath(path)->dictionaryRepresentation();
        // a, b and the new c. The unreadable z is not carried into the rewritten file and lives on
        // only in the copy moved aside.
        EXPECT_EQ(fresh.size(), 3u);
        EXPECT_EQ(suite->string("a"), "x");
        EXPECT_EQ(suite->string("c"), "new");
        std::vector<fs::path> aside;
        for (auto& e : fs::directory_iterator(dir)) {
            // The cases share one folder, so the search includes the case's own file name;
            // otherwise the copies of earlier cases would be counted too.
            if (e.path().filename().string().rfind(std::string(c.name) + ".json." + c.asidePrefix, 0) == 0) {
                aside.push_back(e.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream in(aside[0], std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.text);
    }
}

// Shapes a damaged or hand-edited file takes: what is read, and what the
// report says, as the reader of parse events must keep them.
TEST_F(DefaultsSuiteTest, OddFilesReadTheEntriesTheyCan) {
    // These are 51 bytes, the base for the byte positions expected in the reports below.
    const std::string head = R"({"format":"calvoria-defaults","version":1,"values":)";
    std::string deep = head + R"({"a":{"string":"x"},"z":)";
    // 300 rounds nest 600 containers. The entry must be skipped as a whole with its end found
    // correctly, or "y" behind it would be lost.
    for (int i = 0; i < 300; ++i) deep += R"({"array":[)";
    deep += "1";
    for (int i = 0; i < 300; ++i) deep += "]}";
    deep += R"(,"y":{"string":"after"}}})";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
        const char* report;  // a part of the one report, or none
    };
    // Positions count from one. In the case with trailing text the document ends at byte 72, a
    // space follows, and "trailing" starts at 74; its first two letters could still begin the word
    // true, so the damage shows at 76. In the UTF-8 case the byte 0xff is number 87.
    const std::vector<Case> cases = {
        {"an untagged entry", head + R"({"a":{"string":"x"},"b":3,"c":{"integer":2}}})", {"a", "c"},
         "cannot be read are skipped: \"b\""},
        {"two value objects", head + R"({"a":{"string":"x"}},"values":{"b":{"bool":true}}})", {"a", "b"}, nullptr},
        {"nested lists and a part not known", head + R"({"a":{"array":[{"string":"x"},{"dictionary":{"k":{"real":1.5}}}]}},"other":[[[{"a":1}]]]})",
         {"a"}, nullptr},
        {"text after the document", head + R"({"a":{"string":"x"}}} trailing)", {"a"}, "damaged at byte 76"},
        {"a text that is not UTF-8", head + R"({"a":{"string":"x"},"b":{"string":")" + "\xff" + R"("}}})", {"a"},
         "damaged at byte 87"},
        {"an entry too deep before a good one", deep, {"a", "y"}, "cannot be read are skipped: \"z\""},
        {"a list of entries", head + R"([{"string":"x"}]})", {""}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "odd.json";
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text; }
        auto suite = DefaultsSuite::atPath(path);
        std::vector<std::string> reports;
        suite->setErrorHandler([&](const std::string& m) { reports.push_back(m); });
        std::vector<std::string> keys;
        for (const auto& [key, value] : suite->dictionaryRepresentation()) keys.push_back(key);
        // The lists are compared in order, so this relies on the suite giving its keys sorted.
        EXPECT_EQ(keys, c.keys);
        // With no report text the case must be read in silence: a second values object adds to the
        // first, a part not known is passed over, and a list in place of the object gives its
        // entry the empty key.
        if (!c.report) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
    }
}

// One entry holding a long list: each element ended by the reader once
// searched the elements before it, so this took 44 s; read in one pass it
// takes under a second (five under the race checker). The bound is far from
// the one-pass time.
TEST_F(DefaultsSuiteTest, ALongListEntryIsReadInOnePass) {
    constexpr int kElements = 300000;
    platform::DefaultsValue::Array list;
    list.reserve(kElements);
    for (int i = 0; i < kElements; ++i) list.emplace_back("element " + std::to_string(i));
    ASSERT_TRUE(DefaultsSuite::atPath(file)->set("list", platform::DefaultsValue(list)));
    // The clock starts after the write, so only opening, reading and parsing are measured.
    const auto start = std::chrono::steady_clock::now();
    const auto read = DefaultsSuite::atPath(file)->object("list");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == platform::DefaultsValue(list));
    std::cerr << "read in " << std::chrono::duration<double>(took).count() << " s\n";
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(DefaultsSuiteTest, ConcurrentWritersOfDifferentKeysLoseNothing) {
    auto first = DefaultsSuite::atPath(file);
    std::vector<std::thread> writers;
    // Four threads with 25 keys each, such as "k2-13", share one suite. A set that worked from
    // values read before another thread's write would drop that thread's key, and the count would
    // fall below 100.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                EXPECT_TRUE(first->set("k" + std::to_string(t) + "-" + std::to_string(i), i));
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(first->dictionaryRepresentation().size(), 100u);
}

TEST_F(DefaultsSuiteTest, SuitesLiveInTheAppGroupContainer) {
    ::setenv("CALVORIA_APP_GROUP_DIR", dir.c_str(), 1);
    auto group = DefaultsSuite::suite("group.example");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->path(), dir / "group.example" / "Preferences" / "group.example.json");
    // Asking again while the first handle is held must give an equal handle, so that users of one
    // group share a suite.
    EXPECT_EQ(group, DefaultsSuite::suite("group.example"));
    EXPECT_EQ(DefaultsSuite::standard()->path(), dir / "Calvoria" / "Preferences" / "standard.json");
    // This name would lead out of the container folder, so no suite is given for it.
    EXPECT_FALSE(DefaultsSuite::suite("../escape"));
    ::unsetenv("CALVORIA_APP_GROUP_DIR");
}

}  // namespace
