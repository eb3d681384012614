/*
 * Checks which log lines reach an installed callback and how a logger builds its formatted lines.
 * The fixture points the process-wide logger at its own record, so a LOGGER call passes the level
 * test, is joined into one message and lands in capture, where the test reads it back. A second
 * group gives loggers a test policy that stores formatted lines in a global list and takes them
 * apart by position. Callback, level and list outlive a single test, so they are set or cleared
 * before use.
 */
#include "dazerer/Logger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <cstdio>
#include <vector>

using namespace duzi;

namespace {

// Several threads may log at once, so capture appends under the lock. The tests read without it,
// which works because they read on the logging thread or after joining the others.
struct Captured {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> lines;  // tag, message
    void* context = nullptr;
};

void capture(void* context, const char* tag, const char* message)
{
    auto* captured = static_cast<Captured*>(context);
    std::lock_guard<std::mutex> guard(captured->lock);
    captured->context = context;
    captured->lines.emplace_back(tag, message);
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address passed as context comes back as the first argument of capture, which casts
        // it to Captured, so the two arguments have to match.
        set_duzi_log_cb(&captured, capture);
        setDuziLogLevel(5);
    }
    void TearDown() override
    {
        // The global logger outlives the fixture. Without this call a later log line would reach
        // capture with a pointer to a destroyed Captured.
        set_duzi_log_cb(nullptr, nullptr);
        setDuziLogLevel(5);
    }
    // Writes one line per level, from ERROR at 1 to VERBOSE at 5, so at threshold n the first n
    // lines pass.
    void logOneOfEach()
    {
        LOGGER(ERROR, "op", " <-- error");
        LOGGER(WARNING, "op", " <-- warning");
        LOGGER(INFO, "op", " info");
        LOGGER(DEBUGGING, "op", " -->");
        LOGGER(VERBOSE, "op", " verbose");
    }
    Captured captured;
};

} // namespace

TEST_F(LoggerTest, LevelFiltersLinesBeforeFormatting)
{
    struct Case {
        int level;
        size_t lines;
    };
    // The order matters for the last case: 6 is out of range and ignored, so the 5 set by the case
    // before still holds and five lines come through.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{4, 4}, Case{5, 5}, Case{6, 5}}) {
        captured.lines.clear();
        setDuziLogLevel(c.level);
        logOneOfEach();
        EXPECT_EQ(captured.lines.size(), c.lines) << "level " << c.level;
    }
    setDuziLogLevel(1);
    captured.lines.clear();
    logOneOfEach();
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].second, "op <-- error");
}

TEST_F(LoggerTest, OutOfRangeLevelsAreIgnored)
{
    setDuziLogLevel(2);
    setDuziLogLevel(7);
    setDuziLogLevel(-1);
    EXPECT_EQ(logging::globalLogger().getLogLevel(), logging::WARNING);
}

TEST_F(LoggerTest, ValuesAreConcatenatedWithTagAndContext)
{
    const std::string text = "text";
    // The last values run together without separators: 'x', then -3, then true written as 1, then
    // the string, which gives "x-31text".
    LOGGER(ERROR, "name", " <-- Wrong pad count: ", 17u, ", length: ", size_t{4}, ' ', 'x', -3, true, text);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].first, "rodeder");
    EXPECT_EQ(captured.lines[0].second, "name <-- Wrong pad count: 17, length: 4 x-31text");
    EXPECT_EQ(captured.context, &captured);
}

TEST_F(LoggerTest, NullCallbackSilencesWithoutChangingLevel)
{
    setDuziLogLevel(3);
    set_duzi_log_cb(nullptr, nullptr);
    // This line is dropped, not held back: once the callback is installed again, the count is 1,
    // for the second message alone.
    LOGGER(ERROR, "op", " lost");
    EXPECT_TRUE(captured.lines.empty());
    EXPECT_EQ(logging::globalLogger().getLogLevel(), logging::INFO);
    set_duzi_log_cb(&captured, capture);
    LOGGER(ERROR, "op", " kept");
    EXPECT_EQ(captured.lines.size(), 1u);
}

TEST_F(LoggerTest, ConcurrentLinesNeverMix)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t] {
            const std::string part(20, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                LOGGER(ERROR, part, part, part);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(captured.lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& line : captured.lines) {
        // Three parts of 20 equal letters make 60 characters. The next check looks for a character
        // that differs from the first, so a line with both a's and b's in it would fail.
        ASSERT_EQ(line.second.size(), 60u);
        EXPECT_EQ(line.second.find_first_not_of(line.second[0]), std::string::npos) << line.second;
    }
}

namespace {

// A policy that asks for formatted lines and records what it is handed. The
// logger makes its own policy, so the record lives beside it.
struct FormattedLines {
    std::vector<std::tuple<logging::LoggingLogLevel, std::string, std::string>> lines;
};
// Shared by the tests below, which clear it first so that their indexes start at 0.
FormattedLines formattedLines;

class FormattingPolicy final : public logging::LogPolicy {
public:
    void openStream(const std::string&) override {}
    void closeStream() override {}
    void write(logging::LoggingLogLevel level, const std::string& tag, const std::string& message) override
    {
        formattedLines.lines.emplace_back(level, tag, message);
    }
    int getLoggingLogType() override { return 1; }
};

// The call-site convention of the library: test the level, then print.
template <logging::LoggingLogLevel L, typename... Args>
void logAt(logging::Logger<FormattingPolicy>& logger, const Args&... values)
{
    // A lower number is more severe, so ERROR (1) passes at thresholds from 1 up, and at NONE
    // nothing does.
    if (L <= logger.getLogLevel()) {
        logger.template print<L>(values...);
    }
}

bool allDigits(const std::string& text)
{
    // The empty test is needed because find_first_not_of also returns npos for an empty string.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

TEST(FormattedLoggerTest, LinesCarryCounterTimeProcessorTimeAndTag)
{
    formattedLines.lines.clear();
    logging::Logger<FormattingPolicy> logger("", "fmt");
    logAt<logging::ERROR>(logger, "op", " <-- failed: ", -10);
    logAt<logging::WARNING>(logger, "w");
    logAt<logging::INFO>(logger, "i");
    logAt<logging::DEBUGGING>(logger, "op", " -->");
    logAt<logging::VERBOSE>(logger, "v");
    ASSERT_EQ(formattedLines.lines.size(), 5u);

    const char* const tags[] = {"<ERROR> :", "<WARNING> :", "<INFO> :", "<DEBUG> :", "<VERBOSE> :"};
    const char* const texts[] = {"op <-- failed: -10", "w", "i", "op -->", "v"};
    for (size_t i = 0; i < 5; ++i) {
        const auto& [level, tag, line] = formattedLines.lines[i];
        SCOPED_TRACE(line);
        EXPECT_EQ(static_cast<int>(level), static_cast<int>(i) + 1);
        EXPECT_EQ(tag, "fmt");
        // "0000000 < 2026-01-02T03:04:05Z - 0001234 > ~ <ERROR> :op ..."
        char counter[8];
        // The counter starts at 0 in a new logger, so i = 2 gives "0000002". Seven digits and the
        // terminator fill the eight bytes.
        std::snprintf(counter, sizeof(counter), "%07zu", i);
        EXPECT_EQ(line.substr(0, 10), std::string(counter) + " < ");
        // The fixed part is 10 characters of counter, 20 of time and 3 of separator, 33 in all.
        // The processor time starts there.
        ASSERT_GT(line.size(), 33u);
        const std::string time = line.substr(10, 20);
        EXPECT_EQ(time[4], '-');
        EXPECT_EQ(time[10], 'T');
        EXPECT_EQ(time[19], 'Z');
        EXPECT_EQ(line.substr(30, 3), " - ");
        // The processor time has at least seven digits but may grow, so its end is searched for.
        // The separator is five characters long, hence close + 5 for the start of the level text.
        const size_t close = line.find(" > ~ ", 33);
        ASSERT_NE(close, std::string::npos);
        const std::string cpu = line.substr(33, close - 33);
        EXPECT_GE(cpu.size(), 7u);
        EXPECT_TRUE(allDigits(cpu)) << cpu;
        EXPECT_EQ(line.substr(close + 5), std::string(tags[i]) + texts[i]);
    }
}

TEST(FormattedLoggerTest, ThresholdZeroPassesNothingAndFilteredLinesKeepTheCounter)
{
    formattedLines.lines.clear();
    logging::Logger<FormattingPolicy> logger("", "fmt");
    logger.setLogLevel(logging::NONE);
    logAt<logging::ERROR>(logger, "never");
    EXPECT_TRUE(formattedLines.lines.empty());

    logger.setLogLevel(logging::DEBUGGING);
    // VERBOSE (5) is above the threshold DEBUGGING (4), so print is not called and no number is
    // used up: "first" still gets 0000000.
    logAt<logging::VERBOSE>(logger, "filtered");
    logAt<logging::DEBUGGING>(logger, "first");
    logAt<logging::ERROR>(logger, "second");
    ASSERT_EQ(formattedLines.lines.size(), 2u);
    EXPECT_EQ(std::get<2>(formattedLines.lines[0]).substr(0, 7), "0000000");
    EXPECT_EQ(std::get<2>(formattedLines.lines[1]).substr(0, 7), "0000001");
    // The buffer is empty again after each line.
    EXPECT_EQ(std::get<2>(formattedLines.lines[1]).find("first"), std::string::npos);
}
