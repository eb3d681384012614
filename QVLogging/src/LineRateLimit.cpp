#include "QVLogging/LineRateLimit.h"

#include <algorithm>

namespace qvlogging {

bool LineRateLimit::admit(const LogSource& source, LogLevel level, TimePoint now, std::vector<Summary>& ended) {
    if (level >= LogLevel::severe || (source.file.empty() && source.line == 0)) return true;
    std::string where(source.file);
    where += ':';
    where += std::to_string(source.line);
    return admit(where, level, now, ended);
}

bool LineRateLimit::admit(std::string_view kindName, LogLevel level, TimePoint now, std::vector<Summary>& ended) {
    std::lock_guard lock(mutex_);
    if (!windowPerKind_ && windowOver(secondStart_, now)) {
        for (auto& [where, kind] : kinds_)
            if (kind.dropped > 0) ended.push_back({kind.level, where, kind.dropped});
        kinds_.clear();
        secondStart_ = now;
    }
    std::string key(kindName);
    if (!kinds_.count(key) && kinds_.size() >= maxKinds_) key = kOtherKinds;
    auto [found, added] = kinds_.try_emplace(std::move(key), Kind{now, 0, 0, level});
    Kind& kind = found->second;
    if (windowPerKind_ && !added && windowOver(kind.windowStart, now)) {
        if (kind.dropped > 0) ended.push_back({kind.level, found->first, kind.dropped});
        kind = Kind{now, 0, 0, level};
    }
    if (kind.lines < perWindow_) {
        ++kind.lines;
        return true;
    }
    kind.level = kind.dropped == 0 ? level : std::max(kind.level, level);
    ++kind.dropped;
    return false;
}

std::string LineRateLimit::summaryText(const Summary& summary) {
    return std::to_string(summary.dropped) + " lines from " + summary.where + " dropped within one second";
}

}  // namespace qvlogging
