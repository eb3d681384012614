#pragma once
// Bounds the lines of one kind: past `perWindow` lines of a kind within one
// window the rest are dropped and counted, and one summary per kind says how
// many were dropped (no message text). A burst so cannot flood the files and
// rotate away the history before it. Time comes from the caller. Thread-safe.
//
// Two forms share it:
// - per call site and second (the logger's own): the kind is the call site,
//   one window runs for all sites, the summaries of a second come with the
//   first line after it, and lines at severe and above always pass;
// - per kind the caller names and a quiet time (for example a text without
//   the addresses in it): a kind's window starts with its first line, the
//   next line of that kind that passes gets the count dropped before it, and
//   at most `maxKinds` kinds are told apart (the rest share one).
// A caller that steps now and then asks for the windows that ended
// (takeEnded), so the end of a burst is counted without a later line.

#include <QVLogging/Clock.h>
#include <QVLogging/LogDetails.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvlogging {

class LineRateLimit {
public:
    struct Summary {
        LogLevel level = LogLevel::info;
        std::string where;  // "file:line", or the caller's kind
        std::uint64_t dropped = 0;
    };

    // `perSecond` lines per call site and second.
    explicit LineRateLimit(std::uint64_t perSecond) : perWindow_(perSecond) {}
    // `perQuiet` lines per kind within `quiet` from the kind's first line.
    LineRateLimit(std::uint64_t perQuiet, std::chrono::nanoseconds quiet, std::size_t maxKinds)
        : perWindow_(perQuiet), window_(quiet), windowPerKind_(true), maxKinds_(maxKinds) {}

    // Whether a line from `source` at `now` is written; `ended` gets the
    // summaries of the second that ended before `now`.
    bool admit(const LogSource& source, LogLevel level, TimePoint now, std::vector<Summary>& ended);
    // Whether a line of `kind` at `now` is written; `ended` gets the summary
    // of its kind's window that ended before it, if lines were dropped in it.
    bool admit(std::string_view kind, LogLevel level, TimePoint now, std::vector<Summary>& ended);
    // The summaries of the windows over at `now` in which lines were
    // dropped; those windows end here (a later line starts a new one).
    // Cheap while nothing was dropped.
    void takeEnded(TimePoint now, std::vector<Summary>& ended);
    // Whether lines were left out that no summary has told yet.
    bool leftOutUntold() const { return unsummarised_.load(std::memory_order_relaxed) > 0; }
    // "<n> lines from <where> dropped within one second".
    static std::string summaryText(const Summary& summary);
    // The kind the kinds past the bound share.
    static constexpr std::string_view kOtherKinds = "(other)";

private:
    struct Kind {
        TimePoint windowStart{};
        std::uint64_t lines = 0;
        std::uint64_t dropped = 0;
        LogLevel level = LogLevel::info;
    };

    // Under mutex_: the per-site form's second ends; a kind's dropped lines
    // join `ended`.
    void endSecond(TimePoint now, std::vector<Summary>& ended);
    void summarise(const std::string& where, const Kind& kind, std::vector<Summary>& ended);
    // A clock set back starts a new window as well.
    bool windowOver(TimePoint start, TimePoint now) const { return now < start || now - start >= window_; }

    std::mutex mutex_;
    // Lines dropped in windows not yet summarised; read without the lock.
    std::atomic<std::uint64_t> unsummarised_{0};
    const std::uint64_t perWindow_;
    const std::chrono::nanoseconds window_ = std::chrono::seconds(1);
    const bool windowPerKind_ = false;
    const std::size_t maxKinds_ = std::numeric_limits<std::size_t>::max();
    TimePoint secondStart_{};
    std::unordered_map<std::string, Kind> kinds_;
};

}  // namespace qvlogging
