#pragma once
// The user's log verbosity and what it means for the logger and the chat library.

#include <QVLogging/ChatLibLogLevel.h>
#include <QVLogging/LogLevel.h>

#include <optional>
#include <string_view>

namespace qvlogging {

// Stored as its integer raw value; 1 and values above 6 are no verbosity.
enum class VerbosityLevel : int {
    off = 0,
    error = 2,
    warning = 3,
    info = 4,
    debug = 5,
    verbose = 6,
};

std::optional<VerbosityLevel> verbosityFromRawValue(int rawValue);
int rawValue(VerbosityLevel level);
// off -> none, error -> warning (not error), then the same name.
LogLevel currentLogLevel(VerbosityLevel level);
// The case's position: off 0 ... verbose 5.
ChatLibLogLevel dazErerLoglevel(VerbosityLevel level);
// "log_level_off" ... "log_level_verbose".
std::string_view localizationKey(VerbosityLevel level);
// A short display name ("Off", "Error", ...) until the text tables are wired.
std::string_view localizedDescription(VerbosityLevel level);

}  // namespace qvlogging
