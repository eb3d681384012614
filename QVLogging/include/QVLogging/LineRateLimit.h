#pragma once
// Bounds the lines of one kind (one logging call site) per second: past
// `perSecond` lines of a kind within one second the rest are dropped and
// counted, and with the first line after that second one summary per kind
// says how many were dropped (no message text). A burst so cannot flood the
// files and rotate away the history before it. Lines at severe and above
// always pass. Time comes from the caller (the logger's clock). Thread-safe.

#include <QVLogging/Clock.h>
#include <QVLogging/LogDetails.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvlogging {

class LineRateLimit {
public:
    struct Summary {
        LogLevel level = LogLevel::info;
        std::string where;  // "file:line"
        std::uint64_t dropped = 0;
    };

    explicit LineRateLimit(std::uint64_t perSecond) : perSecond_(perSecond) {}

    // Whether a line from `source` at `now` is written; `ended` gets the
    // summaries of the second that ended before `now`.
    bool admit(const LogSource& source, LogLevel level, TimePoint now, std::vector<Summary>& ended);
    // "<n> lines from <where> dropped within one second".
    static std::string summaryText(const Summary& summary);

private:
    struct Kind {
        std::uint64_t lines = 0;
        std::uint64_t dropped = 0;
        LogLevel level = LogLevel::info;
    };

    std::mutex mutex_;
    const std::uint64_t perSecond_;
    TimePoint secondStart_{};
    std::unordered_map<std::string, Kind> kinds_;
};

}  // namespace qvlogging
