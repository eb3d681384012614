/*
 * Translates a verbosity level into the forms other code needs: a stored number, a LogLevel, a
 * ChatLibLogLevel, a localization key and an English name. The functions are stateless and
 * independent, so a new level needs a case in each switch.
 */
#include "QVLogging/VerbosityLevel.h"

namespace qvlogging {

// There is no level for 1, so it gives nullopt like negative numbers and anything above 6.
std::optional<VerbosityLevel> verbosityFromRawValue(int rawValue) {
    switch (rawValue) {
        case 0: return VerbosityLevel::off;
        case 2: return VerbosityLevel::error;
        case 3: return VerbosityLevel::warning;
        case 4: return VerbosityLevel::info;
        case 5: return VerbosityLevel::debug;
        case 6: return VerbosityLevel::verbose;
        default: return std::nullopt;
    }
}

// Uses the enumerators' own numbers, which have to agree with the cases in verbosityFromRawValue
// for a stored level to be read back.
int rawValue(VerbosityLevel level) { return static_cast<int>(level); }

// Error and warning both give LogLevel::warning, so the verbosity cannot be recovered from the
// result.
LogLevel currentLogLevel(VerbosityLevel level) {
    switch (level) {
        case VerbosityLevel::off: return LogLevel::none;
        case VerbosityLevel::error: return LogLevel::warning;  // error keeps warnings on purpose
        case VerbosityLevel::warning: return LogLevel::warning;
        case VerbosityLevel::info: return LogLevel::info;
        case VerbosityLevel::debug: return LogLevel::debug;
        case VerbosityLevel::verbose: return LogLevel::verbose;
    }
    // Reached only by a value cast from outside the enumerators, which then logs nothing. Leaving
    // out a default case lets compilers warn about an unhandled level.
    return LogLevel::none;
}

// Unlike currentLogLevel, this keeps error and warning apart.
ChatLibLogLevel dazErerLoglevel(VerbosityLevel level) {
    switch (level) {
        case VerbosityLevel::off: return ChatLibLogLevel::off;
        case VerbosityLevel::error: return ChatLibLogLevel::error;
        case VerbosityLevel::warning: return ChatLibLogLevel::warning;
        case VerbosityLevel::info: return ChatLibLogLevel::info;
        case VerbosityLevel::debug: return ChatLibLogLevel::debug;
        case VerbosityLevel::verbose: return ChatLibLogLevel::verbose;
    }
    return ChatLibLogLevel::off;
}

// The keys are looked up by their exact text, so renaming one means renaming its translations too.
std::string_view localizationKey(VerbosityLevel level) {
    switch (level) {
        case VerbosityLevel::off: return "log_level_off";
        case VerbosityLevel::error: return "log_level_error";
        case VerbosityLevel::warning: return "log_level_warning";
        case VerbosityLevel::info: return "log_level_info";
        case VerbosityLevel::debug: return "log_level_debug";
        case VerbosityLevel::verbose: return "log_level_verbose";
    }
    return "log_level_off";
}

std::string_view localizedDescription(VerbosityLevel level) {
    switch (level) {
        case VerbosityLevel::off: return "Off";
        case VerbosityLevel::error: return "Error";
        case VerbosityLevel::warning: return "Warning";
        case VerbosityLevel::info: return "Info";
        case VerbosityLevel::debug: return "Debug";
        case VerbosityLevel::verbose: return "Verbose";
    }
    return "Off";
}

}  // namespace qvlogging
