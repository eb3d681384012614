/*
 * Thin wrappers that pass ready-made text to the shared SIPLogger, one per level, along with the
 * caller's function name and source position.
 */
#pragma once
// Log helpers of the account manager's sources.

#include <pjsipkit/SIPLogger.h>

#include <source_location>
#include <string>

namespace sip::accountslog {

// The default argument is evaluated at the call, so the logged position is the caller's and not
// this header's. Moving current() into the body would make every line point here.
inline void info(const std::string& text, const char* function,
                 std::source_location where = std::source_location::current()) {
    // The logger takes a function that yields the text. Here the text is already built, so a
    // message costs its construction even when the logger drops it.
    SIPLogger::shared().info([&] { return text; }, function, where);
}
inline void warning(const std::string& text, const char* function,
                    std::source_location where = std::source_location::current()) {
    SIPLogger::shared().warning([&] { return text; }, function, where);
}
inline void error(const std::string& text, const char* function,
                  std::source_location where = std::source_location::current()) {
    SIPLogger::shared().error([&] { return text; }, function, where);
}
inline void verbose(const std::string& text, const char* function,
                    std::source_location where = std::source_location::current()) {
    SIPLogger::shared().verbose([&] { return text; }, function, where);
}
inline void severe(const std::string& text, const char* function,
                   std::source_location where = std::source_location::current()) {
    SIPLogger::shared().severe([&] { return text; }, function, where);
}
inline const char* yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace sip::accountslog
