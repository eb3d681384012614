/*
 * Limits how many lines of one kind pass per window, counts the rest and reports them as summaries
 * once the window is over. Windows run either per kind or as one shared window that clears all
 * kinds at its end, depending on windowPerKind_. The summaries are appended to the caller's
 * vector, and unsummarised_ tracks the dropped lines not yet reported.
 */
#include "QVLogging/LineRateLimit.h"

#include <algorithm>

namespace qvlogging {

bool LineRateLimit::admit(const LogSource& source, LogLevel level, TimePoint now, std::vector<Summary>& ended) {
    // Severe and higher levels, and lines without a source, pass without being counted.
    if (level >= LogLevel::severe || (source.file.empty() && source.line == 0)) return true;
    std::string where(source.file);
    where += ':';
    where += std::to_string(source.line);
    return admit(where, level, now, ended);
}

bool LineRateLimit::admit(std::string_view kindName, LogLevel level, TimePoint now, std::vector<Summary>& ended) {
    std::lock_guard lock(mutex_);
    if (!windowPerKind_ && windowOver(secondStart_, now)) endSecond(now, ended);
    std::string key(kindName);
    // Once the table is full, new kinds share one entry, which keeps the map from growing with
    // every new name.
    if (!kinds_.count(key) && kinds_.size() >= maxKinds_) key = kOtherKinds;
    auto [found, added] = kinds_.try_emplace(std::move(key), Kind{now, 0, 0, level});
    Kind& kind = found->second;
    if (windowPerKind_ && !added && windowOver(kind.windowStart, now)) {
        summarise(found->first, kind, ended);
        kind = Kind{now, 0, 0, level};
    }
    if (kind.lines < perWindow_) {
        ++kind.lines;
        return true;
    }
    // The first dropped line replaces the level of the admitted one. With a limit of 1, an
    // admitted error followed by dropped debug and info lines gives a summary at info.
    kind.level = kind.dropped == 0 ? level : std::max(kind.level, level);
    ++kind.dropped;
    unsummarised_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void LineRateLimit::takeEnded(TimePoint now, std::vector<Summary>& ended) {
    // With nothing dropped the lock is not taken.
    if (unsummarised_.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard lock(mutex_);
    if (!windowPerKind_) {
        if (windowOver(secondStart_, now)) endSecond(now, ended);
        return;
    }
    for (auto at = kinds_.begin(); at != kinds_.end();) {
        if (windowOver(at->second.windowStart, now)) {
            summarise(at->first, at->second, ended);
            at = kinds_.erase(at);
        } else {
            ++at;
        }
    }
}

void LineRateLimit::endSecond(TimePoint now, std::vector<Summary>& ended) {
    for (auto& [where, kind] : kinds_) summarise(where, kind, ended);
    kinds_.clear();
    // The next window starts at the call that closed the last one, not at a whole second.
    secondStart_ = now;
}

void LineRateLimit::summarise(const std::string& where, const Kind& kind, std::vector<Summary>& ended) {
    if (kind.dropped == 0) return;
    ended.push_back({kind.level, where, kind.dropped});
    unsummarised_.fetch_sub(kind.dropped, std::memory_order_relaxed);
}

std::string LineRateLimit::summaryText(const Summary& summary) {
    return std::to_string(summary.dropped) + " lines from " + summary.where + " dropped within one second";
}

}  // namespace qvlogging
