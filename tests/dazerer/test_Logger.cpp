#include "dazerer/Logger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace duzi;

namespace {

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
        set_duzi_log_cb(&captured, capture);
        setDuziLogLevel(5);
    }
    void TearDown() override
    {
        set_duzi_log_cb(nullptr, nullptr);
        setDuziLogLevel(5);
    }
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
        ASSERT_EQ(line.second.size(), 60u);
        EXPECT_EQ(line.second.find_first_not_of(line.second[0]), std::string::npos) << line.second;
    }
}
