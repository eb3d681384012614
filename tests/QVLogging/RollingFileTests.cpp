// The rolling file destination: size and age roll-over, archive at creation,
// kept-file count, and the shared write queue's ordering.

#include "LogTestSupport.h"

#include <QVLogging/AutoRotatingFileDestination.h>
#include <QVLogging/FileLoggerQueue.h>
#include <QVLogging/Logger.h>

#include <testsupport/SmallFileSystem.h>

#include <set>
#include <thread>

namespace qvlogging::test {
namespace {

using namespace std::chrono_literals;

// Writes through a logger into a rolling file in a temporary folder, then reads live file and
// archives back from disk. A manual clock drives age limits and archive names, and lines carry no
// decoration, so their sizes can be worked out by hand. Creating a destination already acts on an
// existing file: it archives it or continues it. Tests flush, or let the destination go, before
// they read, because a line may not be on disk when the log call returns.
struct RollingFixture : ::testing::Test {
    TempDir dir;
    ManualClock clock{fixedInstant()};
    // Members are destroyed in reverse order, so the logger and the destinations it still holds go
    // before the clock and the folder they use.
    std::shared_ptr<Logger> logger = Logger::create("roll");

    // The defaults are 1 MiB, one day in seconds and 20 files. With the decorations off, a line
    // takes the message length plus 3 bytes, for "> " and the newline. The destination is not
    // added to the logger; the caller does that.
    std::shared_ptr<AutoRotatingFileDestination> makeFile(bool append, std::uint64_t maxSize = 1048576,
                                                          double maxAge = 86400, std::uint8_t keep = 20) {
        AutoRotatingFileDestination::Options options;
        options.file = dir.path() / "app.log";
        options.identifier = "file";
        options.shouldAppend = append;
        options.maxFileSize = maxSize;
        options.maxTimeInterval = maxAge;
        options.targetMaxLogFiles = keep;
        options.clock = clock.clock();
        auto destination = std::make_shared<AutoRotatingFileDestination>(options);
        destination->setShowDate(false);
        destination->setShowFileName(false);
        destination->setShowLineNumber(false);
        destination->setShowFunctionName(false);
        destination->setShowLevel(false);
        return destination;
    }
    std::filesystem::path live() const { return dir.path() / "app.log"; }
};

TEST_F(RollingFixture, RollsOverOnceTheFileExceedsOneMebibyte) {
    auto file = makeFile(false);
    logger->add(file);
    const std::string payload(98, 'x');  // "> " + payload + "\n" = 101 bytes
    // Integer division rounds down: 10 381 lines are the most that fit.
    const int lines = 1048576 / 101;  // 1 048 481 bytes: not over the limit yet
    for (int i = 0; i < lines; ++i) logger->info(payload);
    EXPECT_TRUE(file->archivedLogFiles().empty()) << "not yet over the limit";
    // 10 382 lines make 1 048 582 bytes, 6 over the limit.
    logger->info(payload);  // crosses it
    file->flush();

    const auto archives = file->archivedLogFiles();
    ASSERT_EQ(archives.size(), 1u);
    const auto archivedSize = std::filesystem::file_size(archives[0]);
    // An archive larger than the limit shows that size is checked after the write: the line that
    // crosses it stays in the old file.
    EXPECT_GT(archivedSize, 1048576u);
    EXPECT_LE(archivedSize, 1048576u + 101u);
    // No line is lost or doubled by the roll-over.
    EXPECT_EQ(readLines(archives[0]).size() + readLines(live()).size(), static_cast<std::size_t>(lines + 1));
    // The stamp comes from the manual clock, down to the millisecond. Just the start is compared,
    // which leaves room for a suffix.
    EXPECT_TRUE(archives[0].filename().string().starts_with("app_2024-03-05T06-07-08-009"));
}

TEST_F(RollingFixture, ANewStartArchivesTheOldFileUnlessAppending) {
    {
        auto first = makeFile(false);
        logger->add(first);
        logger->info("first run");
        // The logger shares ownership, so without this call the destination would outlive the
        // block and still have the file when the next one is created.
        logger->remove(first);
    }
    clock.advance(1s);
    auto second = makeFile(false);
    // The second destination was never added to the logger, so creating it was enough to archive
    // the old file.
    ASSERT_EQ(second->archivedLogFiles().size(), 1u);
    EXPECT_EQ(readMessages(second->archivedLogFiles()[0]), (std::vector<std::string>{"first run"}));
    // file_size throws for a missing file, so this also checks that a new live file exists
    // already.
    EXPECT_EQ(std::filesystem::file_size(live()), 0u);
}

TEST_F(RollingFixture, AppendingContinuesAfterTheMarker) {
    {
        auto first = makeFile(true);
        logger->add(first);
        logger->info("one");
        logger->remove(first);
    }
    auto again = makeFile(true);
    logger->add(again);
    logger->info("two");
    EXPECT_TRUE(again->archivedLogFiles().empty());
    // The marker is written when an existing file is continued; the first start had no file and
    // wrote none.
    EXPECT_EQ(readLines(live()), (std::vector<std::string>{"> one", "-- ** ** ** --", "> two"}));
}

TEST_F(RollingFixture, AppendingStillArchivesAFileOverTheCreationLimits) {
    {
        auto first = makeFile(true, 1048576, 86400);
        logger->add(first);
        // This makes a file of 13 bytes: "> ", ten digits and the newline.
        logger->info("0123456789");
        logger->remove(first);
    }
    auto tooBig = makeFile(true, /*maxSize=*/5, 86400);  // the existing file already exceeds 5 bytes
    EXPECT_EQ(tooBig->archivedLogFiles().size(), 1u);
    // After archiving, the live file starts out empty, without the marker that a continued file
    // gets.
    EXPECT_EQ(std::filesystem::file_size(live()), 0u);
}

TEST_F(RollingFixture, RollsOverWhenTheFileGetsTooOld) {
    auto file = makeFile(false, 1048576, 86400);
    logger->add(file);
    logger->info("day one");
    clock.advance(86400s);
    logger->info("still day one");  // exactly the limit: not yet over it
    clock.advance(1s);
    logger->info("day two");
    file->flush();
    ASSERT_EQ(file->archivedLogFiles().size(), 1u);
    EXPECT_EQ(readMessages(file->archivedLogFiles()[0]), (std::vector<std::string>{"day one", "still day one"}));
    // Age is checked before the write, unlike size: the late line opens the new file instead of
    // ending the old one.
    EXPECT_EQ(readMessages(live()), (std::vector<std::string>{"day two"}));
}

TEST_F(RollingFixture, KeepsTheTargetNumberOfFiles) {
    auto file = makeFile(false, /*maxSize=*/10, 86400, /*keep=*/3);
    logger->add(file);
    for (int i = 0; i < 6; ++i) {
        // Such a line takes 16 bytes against a limit of 10, so the file is archived after every
        // write and the live file is left empty.
        logger->info("line number " + std::to_string(i));  // each line rolls the file over
        // Moves the clock so that the archives get different time stamps.
        clock.advance(1ms);
    }
    file->flush();
    const auto archives = file->archivedLogFiles();
    // The target counts the live file too. Of six archives the four oldest are deleted, and the
    // list runs from oldest to newest.
    ASSERT_EQ(archives.size(), 2u);  // plus the live file: three
    EXPECT_EQ(readMessages(archives[0]), (std::vector<std::string>{"line number 4"}));
    EXPECT_EQ(readMessages(archives[1]), (std::vector<std::string>{"line number 5"}));
}

TEST_F(RollingFixture, ArchivesOfTheSameMillisecondGetDistinctNames) {
    auto file = makeFile(false, /*maxSize=*/10, 86400, /*keep=*/20);
    logger->add(file);
    // The clock stands still, so all three archives have the same time stamp. Their names must
    // differ, or one would replace another, and must still list in the order of writing.
    for (int i = 0; i < 3; ++i) logger->info("rolls at once " + std::to_string(i));
    file->flush();
    const auto archives = file->archivedLogFiles();
    ASSERT_EQ(archives.size(), 3u);
    EXPECT_EQ(readMessages(archives[0]), (std::vector<std::string>{"rolls at once 0"}));
    EXPECT_EQ(readMessages(archives[2]), (std::vector<std::string>{"rolls at once 2"}));
}

TEST_F(RollingFixture, TwoThreadsLinesKeepSubmissionOrderThroughTheQueue) {
    auto queue = std::make_shared<FileLoggerQueue>();
    auto file = makeFile(false);
    file->setLogQueue(queue);
    logger->add(file);

    // Each thread takes the next number and submits it under one lock, so
    // the submission order is the number order.
    std::mutex order;
    int next = 0;
    constexpr int kPerThread = 20000;
    auto work = [&] {
        for (int i = 0; i < kPerThread; ++i) {
            std::lock_guard lock(order);
            logger->info(std::to_string(next++) + std::string(40, '.'));
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // The writes happen behind the threads' backs, so joining them is not enough; reading before
    // this flush could miss lines.
    queue->flush();

    std::vector<std::string> lines;
    // The 40 000 lines come to about 1.9 MB and exceed the default 1 MiB, so the file rolls over
    // on the way. Archives from oldest to newest and then the live file give the order of writing.
    for (const auto& archive : file->archivedLogFiles()) {
        for (auto& line : readMessages(archive)) lines.push_back(std::move(line));
    }
    for (auto& line : readMessages(live())) lines.push_back(std::move(line));
    // Stops here on a wrong count, since the loop below indexes up to it.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * kPerThread));
    for (int i = 0; i < 2 * kPerThread; ++i) {
        ASSERT_EQ(lines[i], std::to_string(i) + std::string(40, '.')) << "line " << i;
    }
}

TEST_F(RollingFixture, DestinationsSharingAQueueWriteEverythingBeforeTheyGo) {
    auto queue = std::make_shared<FileLoggerQueue>();
    AutoRotatingFileDestination::Options options;
    options.file = dir.path() / "other.log";
    {
        auto one = makeFile(false);
        auto two = std::make_shared<AutoRotatingFileDestination>(options);
        one->setLogQueue(queue);
        two->setLogQueue(queue);
        logger->add(one);
        logger->add(two);
        for (int i = 0; i < 500; ++i) logger->info("both " + std::to_string(i));
        logger->remove(one);
        // There is no flush: with the last references gone at the end of this block, the counts
        // below hold only if a destination has its queued lines written before it goes. The queue
        // itself lives on outside.
        logger->remove(two);
    }
    EXPECT_EQ(readLines(live()).size(), 500u);
    EXPECT_EQ(readLines(options.file).size(), 500u);
}

// A full file system takes part of a write: the file keeps whole lines only,
// and once there is room again one line says how many were dropped.
TEST_F(RollingFixture, AFullFileSystemDropsWholeLinesAndSaysSoOnceThereIsRoom) {
    testsupport::SmallFileSystem small(64 * 1024);
    if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "through the write queue" : "on the logging thread");
        AutoRotatingFileDestination::Options options;
        options.file = small.path() / (queued ? "queued.log" : "direct.log");
        options.identifier = "small";
        options.maxTimeInterval = 0;
        auto file = std::make_shared<AutoRotatingFileDestination>(options);
        file->setShowDate(false);
        file->setShowLevel(false);
        file->setShowFileName(false);
        file->setShowLineNumber(false);
        file->setShowFunctionName(false);
        if (queued) file->setLogQueue(std::make_shared<FileLoggerQueue>());
        logger->add(file);
        small.fill(8192);

        std::set<std::string> sent;
        for (int i = 0; i < 40; ++i) {
            // The number makes each line unique, so the set holds 40 entries. The filler varies
            // from 500 to under 3000 characters (for i = 7, 2611 % 2500 = 111 gives 611), so that
            // space can run out in the middle of a line.
            const std::string line = "line " + std::to_string(i) + " " +
                                     std::string(500 + (i * 373) % 2500, static_cast<char>('a' + i % 26));
            sent.insert(line);
            logger->info(line);
        }
        file->flush();
        const std::string whileFull = readFile(options.file);
        ASSERT_FALSE(whileFull.empty());
        EXPECT_EQ(whileFull.back(), '\n') << "a torn line at the end";
        // Lines are kept whole or not at all; a note counts the ones dropped
        // before it, so the notes add up to all that are missing.
        const std::string notePrefix = "-- ";
        const std::string noteSuffix = " log lines dropped: No space left on device --";
        // Returns the number of sent lines found whole and adds up the counts of the notes in the
        // out parameter. "room again" is left out because it is not in the set.
        const auto countKept = [&](std::size_t& notes) {
            std::size_t kept = 0;
            notes = 0;
            for (const auto& line : readMessages(options.file)) {
                if (line.starts_with(notePrefix) && line.ends_with(noteSuffix)) {
                    // stoul reads the digits behind the prefix and stops at the following space.
                    notes += std::stoul(line.substr(notePrefix.size()));
                } else if (line != "room again") {
                    EXPECT_TRUE(sent.contains(line)) << "torn: " << line.substr(0, 40);
                    ++kept;
                }
            }
            return kept;
        };
        std::size_t notesWhileFull = 0;
        const std::size_t keptWhileFull = countKept(notesWhileFull);
        // A sum below 40 means that some dropped lines have no note yet, so the disk really was
        // full at the end of the loop.
        EXPECT_LT(keptWhileFull + notesWhileFull, sent.size()) << "the file system never filled up";

        small.release();
        logger->info("room again");
        file->flush();
        std::size_t notes = 0;
        // Dropped lines are not written later: the number of kept lines stays the same once there
        // is room.
        EXPECT_EQ(countKept(notes), keptWhileFull);
        EXPECT_EQ(notes + keptWhileFull, sent.size());
        const auto after = readLines(options.file);
        // Keeps size() - 2 from wrapping around.
        ASSERT_GE(after.size(), 2u);
        // The outstanding note is written ahead of the line that found room again, so it stands
        // where the gap is.
        EXPECT_TRUE(after[after.size() - 2].ends_with(noteSuffix)) << after[after.size() - 2];
        EXPECT_EQ(readMessages(options.file).back(), "room again");
        // Both rounds use the same logger; a destination left on it would also get the lines of
        // the next round and would still hold its file when the small file system goes.
        logger->remove(file);
    }
}

}  // namespace
}  // namespace qvlogging::test
