#include "ControllerOperation.h"

#include "../Helper/RestLog.h"

namespace velisto::controller {

void logSkipped(const std::string& line) { restLogger()->error(line); }

std::string describeSkipped(std::string_view record, const SkippedEntries& skipped) {
    std::string line = "List of " + std::string(record) + ": " + std::to_string(skipped.skipped) + " of " +
                       std::to_string(skipped.total) + " entries could not be decoded and were left out";
    if (!skipped.first) return line;
    line += std::string(" (first: ") + toString(skipped.first->kind);
    std::string path;
    for (const auto& step : skipped.first->codingPath) path += (path.empty() ? "" : ".") + step;
    if (!path.empty()) line += " at " + path;
    return line + ")";
}

}  // namespace velisto::controller
