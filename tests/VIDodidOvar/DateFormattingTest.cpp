/*
 * Fixes the exact text that the date formatters write and accept, and the log lines that metric
 * marks produce. The plain UTC pattern carries neither zone nor fraction, the ISO formatter is
 * steered by option flags and an offset, and the style-based one by locale and zone names. Metric
 * marks are captured through a temporary log handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "VIDodidOvar/DateFormatting.h"
#include "VIDodidOvar/MetricLogHandles.h"
#include "VIDodidOvar/ModuleLog.h"

namespace vidodidovar {
namespace {

using namespace std::chrono;

TEST(DateFormatting, FixedUtcPatternAtTheEpochWhateverTheZone) {
    // If the local zone leaked in, the epoch would print as 14:00:00 instead of midnight.
    setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    const Date epoch{};
    EXPECT_EQ(iso8601StringUTC(epoch), "1970-01-01T00:00:00");
    EXPECT_EQ(iso8601DateUTC("1970-01-01T00:00:00"), epoch);
    unsetenv("TZ");
}

TEST(DateFormatting, FixedUtcPatternTruncatesAndRejects) {
    const Date d = sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{58} + milliseconds{999};
    EXPECT_EQ(iso8601StringUTC(d), "2024-02-29T23:59:58");
    // Rounding goes down, not toward zero: one millisecond before the epoch belongs to the
    // previous second, so it prints as the last second of 1969.
    EXPECT_EQ(iso8601StringUTC(Date{} - milliseconds{1}), "1969-12-31T23:59:59");
    // Parsing is strict: a missing time, a trailing Z, a day that does not exist, hour 24 and a
    // one-digit month are all refused, and none is rolled over to a valid date.
    for (const char* bad : {"", "1970-01-01", "1970-01-01T00:00:00Z", "1970-02-30T00:00:00", "1970-01-01T24:00:00",
                            "1970-1-01T00:00:00"}) {
        EXPECT_EQ(iso8601DateUTC(bad), std::nullopt) << bad;
    }
}

TEST(DateFormatting, Iso8601FormatterOptionsAndZones) {
    const Date d = sys_days{year{2023} / 7 / 1} + hours{12} + milliseconds{45};
    ISO8601DateFormatter utc;
    EXPECT_EQ(utc.string(d), "2023-07-01T12:00:00Z");
    // The text has no fraction, so the 45 ms cannot come back and the result equals d cut to whole
    // seconds.
    EXPECT_EQ(utc.date("2023-07-01T12:00:00Z"), floor<seconds>(d));
    ISO8601DateFormatter fraction(ISO8601DateFormatter::withInternetDateTime |
                                  ISO8601DateFormatter::withFractionalSeconds);
    EXPECT_EQ(fraction.string(d), "2023-07-01T12:00:00.045Z");
    EXPECT_EQ(fraction.date("2023-07-01T12:00:00.045Z"), d);
    // The offset shifts only the display: 12:00 UTC prints as 14:00+02:00 and parses back to the
    // same instant.
    ISO8601DateFormatter vienna(ISO8601DateFormatter::withInternetDateTime, hours{2});
    EXPECT_EQ(vienna.string(d), "2023-07-01T14:00:00+02:00");
    EXPECT_EQ(vienna.date("2023-07-01T14:00:00+02:00"), floor<seconds>(d));
    EXPECT_EQ(ISO8601DateFormatter(ISO8601DateFormatter::withFullDate).string(d), "2023-07-01");
}

TEST(DateFormatting, RelativeDayNames) {
    std::string text = SimpleDateFormatter::string(system_clock::now(), DateFormatStyle::mediumStyle,
                                                 DateFormatStyle::none, "en_US", "UTC");
    // Lower-casing keeps the check independent of capitalisation. The unsigned char parameter
    // matters because tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(text, "today");
    const Date epoch{};
    EXPECT_EQ(SimpleDateFormatter::string(epoch, DateFormatStyle::shortStyle, DateFormatStyle::shortStyle, "en_US", "UTC"),
              "1/1/70, 12:00\u202fAM");
}

TEST(MetricLogHandlesTest, EachMarkIsOneInfoLine) {
    std::vector<LogRecord> lines;
    setLogHandler([&](const LogRecord& r) { lines.push_back(r); });
    MetricLogHandles::begin("Chat", "Load");
    MetricLogHandles::end("Chat", "Load");
    MetricLogHandles::event("", "Tick");
    // The handler refers to the local vector, so it is removed before the ASSERT below, which can
    // leave the test early.
    setLogHandler(nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "MLH: Begin Chat Load");
    EXPECT_EQ(lines[0].function, "begin(category:name:)");
    EXPECT_EQ(lines[1].message, "MLH: End Chat Load");
    // An empty category still keeps its separator, hence the two spaces.
    EXPECT_EQ(lines[2].message, "MLH: Event  Tick");
    for (const auto& l : lines) EXPECT_EQ(l.level, LogLevel::info);
}

}  // namespace
}  // namespace vidodidovar
