// Log archives, reopened with libzip.

#include "LogTestSupport.h"

#include <QVLogging/LogConfiguration.h>
#include <QVLogging/LogZIPFileCreation.h>

#include <zip.h>

#include <thread>

namespace qvlogging::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds log archives in a temporary folder and reopens them with libzip to compare entry names,
// order, content and compression. The code under test has two levels: generateZIPFile() adds a
// time stamp to the name and can add an info text, while compress() takes the archive name as
// given. Both put the entries below a folder entry, so the first file is at index 1. A run clears
// away the previous archive in the working folder, so a test must read an archive before it starts
// the next run there.
struct ArchiveEntry {
    std::string name;
    std::string content;
    bool deflated = false;
};

// Returns the entries in archive order. If the archive cannot be opened, it records a failure and
// returns an empty list, so callers check the size before they index.
std::vector<ArchiveEntry> readArchive(const fs::path& archivePath) {
    std::vector<ArchiveEntry> entries;
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        ADD_FAILURE() << "cannot open " << archivePath << ": " << error;
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        ArchiveEntry entry;
        // Copies the name, because the pointer belongs to the archive and is invalid after
        // zip_close.
        entry.name = stat.name;
        entry.deflated = stat.comp_method == ZIP_CM_DEFLATE;
        // Folder entries and empty files have no bytes to read and keep an empty content.
        if (stat.size > 0) {
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            entry.content.resize(stat.size);
            zip_fread(file, entry.content.data(), stat.size);
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    zip_close(archive);
    return entries;
}

std::vector<std::string> namesOf(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// Sources go to "logs" and results to "LogSending", so a listing of the working folder shows just
// what the runs left there.
struct ZipFixture : ::testing::Test {
    TempDir dir;
    fs::path work() const { return dir.path() / "LogSending"; }
    fs::path write(const std::string& name, const std::string& content) {
        const fs::path p = dir.path() / "logs" / name;
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk when its path is returned.
        std::ofstream(p) << content;
        return p;
    }
};

TEST_F(ZipFixture, ArchiveHoldsTheFilesAndTheInfoTextBelowItsFolder) {
    const auto appLog = write("App.app.log", "main lines\n");
    const auto json = write("calls.json", "{}");
    const auto plain = write("changelog", "no dot");
    // This path is never created: a missing file is left out and does not make the run fail.
    const auto missing = dir.path() / "logs" / "gone.log";

    const auto result = LogZIPFileCreation::generateZIPFile({appLog, missing, json, plain}, "iOSLogs", work(), true,
                                                            "App_Info.txt", std::string("version 1"),
                                                            [] { return fixedInstant(); });
    ASSERT_TRUE(result.ok()) << result.error;
    // The name is made of the base name and the passed clock's time, to the second.
    EXPECT_EQ(result.archive, work() / "iOSLogs_2024-03-05T06_07_08.zip");

    const auto entries = readArchive(result.archive);
    // The folder has the archive's name without ".zip". "App.app.log" and "changelog", which has
    // no extension, gain ".txt", while "calls.json" keeps its name. The info text comes last.
    EXPECT_EQ(namesOf(entries), (std::vector<std::string>{
                                    "iOSLogs_2024-03-05T06_07_08/",
                                    "iOSLogs_2024-03-05T06_07_08/App.app.log.txt",
                                    "iOSLogs_2024-03-05T06_07_08/calls.json",
                                    "iOSLogs_2024-03-05T06_07_08/changelog.txt",
                                    "iOSLogs_2024-03-05T06_07_08/App_Info.txt",
                                }));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].content, "main lines\n");
    EXPECT_TRUE(entries[1].deflated);
    EXPECT_EQ(entries[4].content, "version 1");
}

TEST_F(ZipFixture, EachRunReplacesThePreviousArchive) {
    const auto appLog = write("a.log", "x");
    TimePoint when = fixedInstant();
    // Captures the time by reference, so moving it changes what the next run sees.
    auto clock = [&] { return when; };
    const auto first = LogZIPFileCreation::generateZIPFile({appLog}, "iOSLogs", work(), true, "App_Info.txt",
                                                           std::nullopt, clock);
    // Names are exact to the second; without this step both runs would produce the same path.
    when += 1s;
    const auto second = LogZIPFileCreation::generateZIPFile({appLog}, "iOSLogs", work(), true, "App_Info.txt",
                                                            std::nullopt, clock);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(first.archive, second.archive);
    EXPECT_FALSE(fs::exists(first.archive));
    // The folder with the collected files stays beside the archive, but the first run's folder and
    // archive are both gone.
    EXPECT_EQ(fileNames(work()), (std::vector<std::string>{"iOSLogs_2024-03-05T06_07_09", "iOSLogs_2024-03-05T06_07_09.zip"}));
}

TEST_F(ZipFixture, ContentFolderIsNamedUpToTheFirstDot) {
    const auto result = LogZIPFileCreation::compress(
        {ZIPContent::Data{{'a', 'b'}, "bytes.bin"}, ZIPContent::Utf8{"t", "note.txt"}}, "report.v2.zip", work());
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.archive, work() / "report.v2.zip");
    const auto entries = readArchive(result.archive);
    // "report.v2.zip" gives the folder "report", not "report.v2".
    EXPECT_EQ(namesOf(entries), (std::vector<std::string>{"report/", "report/bytes.bin", "report/note.txt"}));
    EXPECT_EQ(entries.at(1).content, "ab");
}

TEST_F(ZipFixture, EntryNamesCannotLeaveTheContentFolder) {
    const auto result = LogZIPFileCreation::compress(
        {ZIPContent::Utf8{"evil", "../escaped.txt"}, ZIPContent::Utf8{"fine", "ok.txt"}}, "a.zip", work());
    ASSERT_TRUE(result.ok()) << result.error;
    // Seen from the content folder "a", the name "../escaped.txt" would end up here.
    EXPECT_FALSE(fs::exists(work() / "escaped.txt"));
    // An entry name that leads outside costs just that entry, and the rest is still packed; an
    // archive name that does so fails the whole call, as the next check shows.
    EXPECT_EQ(namesOf(readArchive(result.archive)), (std::vector<std::string>{"a/", "a/ok.txt"}));
    EXPECT_FALSE(LogZIPFileCreation::compress({}, "../a.zip", work()).ok());
}

TEST_F(ZipFixture, AFailedZipIsAnErrorAndLeavesNoArchive) {
    // A regular file in the path makes it impossible to create the working folder, for root as
    // well, which a test based on permissions could not ensure.
    const fs::path blocker = dir.path() / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const auto result = LogZIPFileCreation::compress({ZIPContent::Utf8{"t", "n.txt"}}, "a.zip", blocker / "work");
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.archive.empty());
    EXPECT_TRUE(result.error.starts_with("Creation of ZIP archive failed with error:")) << result.error;
}

TEST_F(ZipFixture, OverlappingRunsDoNotSpoilEachOther) {
    // 2 MiB of input and five rounds make it likely that the two runs really overlap.
    std::string big(2 * 1024 * 1024, 'x');
    const auto log = write("big.log", big);
    for (int round = 0; round < 5; ++round) {
        ZipResult a, b;
        std::thread first([&] { a = LogZIPFileCreation::compress({ZIPContent::urlWithAppendingTXTToLog(log)}, "one.zip", work()); });
        std::thread second([&] { b = LogZIPFileCreation::compress({ZIPContent::urlWithAppendingTXTToLog(log)}, "two.zip", work()); });
        // Both results are written by the threads and may be read only after the joins.
        first.join();
        second.join();
        ASSERT_TRUE(a.ok()) << a.error;
        ASSERT_TRUE(b.ok()) << b.error;
        // The later run removed the earlier archive; the one left is whole.
        const bool oneLeft = fs::exists(a.archive);
        // Exactly one of the two archives must exist: not both, and not neither.
        EXPECT_NE(oneLeft, fs::exists(b.archive));
        const auto entries = readArchive(oneLeft ? a.archive : b.archive);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].content.size(), big.size());
    }
}

TEST(LogConfigurationZip, UsesTheApplicationsNamesInTheCacheFolder) {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    // The working folder follows the variable set above. This check must not be an ASSERT, which
    // would return before the variable is removed again.
    EXPECT_EQ(LogZIPFileCreation::defaultWorkingDir(), dir.path() / "LogSending");
    const auto result = LogConfiguration::generateZIPFile({}, "info");
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.archive.parent_path(), dir.path() / "LogSending");
    const std::string name = result.archive.filename().string();
    // The real clock stamps this name, so only its two ends can be compared.
    EXPECT_TRUE(name.starts_with("iOSLogs_") && name.ends_with(".zip")) << name;
    const auto entries = readArchive(result.archive);
    // Without log files the archive still holds its folder and the info text.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].name.ends_with("/App_Info.txt"));
    EXPECT_EQ(entries[1].content, "info");
}

}  // namespace
}  // namespace qvlogging::test
