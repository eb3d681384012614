#include "QVLogging/LineRateLimit.h"

#include <algorithm>
#include <chrono>

namespace qvlogging {

bool LineRateLimit::admit(const LogSource& source, LogLevel level, TimePoint now, std::vector<Summary>& ended) {
    if (level >= LogLevel::severe || (source.file.empty() && source.line == 0)) return true;
    std::lock_guard lock(mutex_);
    // A clock set back starts a new second as well.
    if (now < secondStart_ || now - secondStart_ >= std::chrono::seconds(1)) {
        for (auto& [where, kind] : kinds_)
            if (kind.dropped > 0) ended.push_back({kind.level, where, kind.dropped});
        kinds_.clear();
        secondStart_ = now;
    }
    std::string where(source.file);
    where += ':';
    where += std::to_string(source.line);
    Kind& kind = kinds_[where];
    if (kind.lines < perSecond_) {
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
