#pragma once
// The log folder's files grouped by the text before the first "_" of their
// names (the whole name when it has none). Every file stands in exactly one
// group; files keep the listing's order within their group. Reads the file
// system on the caller's thread.

#include <filesystem>
#include <string>
#include <vector>

#include "QVLogging/VerbosityLevel.h"

namespace app {

struct LogFileGroup {
    std::string title;
    std::vector<std::filesystem::path> logfileURLS;

    // The groups of the log configuration's folder.
    static std::vector<LogFileGroup> loadAll();
    // The groups of the given listing.
    static std::vector<LogFileGroup> group(const std::vector<std::filesystem::path>& files);
};

// The SIP stack's numeric level for a verbosity setting (level 1 is never used).
std::int32_t sipStackLogLevel(qvlogging::VerbosityLevel verbosity);

}  // namespace app
