#pragma once
// One log line as the logger hands it to its destinations.

#include <QVLogging/Clock.h>
#include <QVLogging/LogLevel.h>

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace qvlogging {

// Extra information travelling with a line. Only tags are carried: a line's
// tag names form a set (insertion order kept, no duplicates). "No tags" and
// "an empty tag set" are different: the latter still shows as "[]".
struct UserInfo {
    std::optional<std::vector<std::string>> tags;

    static UserInfo tagged(std::string_view tagName);
    // Adds the name to the tag set (creating the set when absent).
    UserInfo& addTag(std::string_view tagName);
    bool hasTag(std::string_view tagName) const;
};

// Where a line was written. The views must stay valid for the duration of the
// logging call (string literals, __func__, std::source_location all do).
struct LogSource {
    std::string_view function;
    std::string_view file;
    std::int64_t line = 0;
    // True when `function` is a compiler signature (from std::source_location)
    // that the decoration shortens to the qualified name.
    bool compilerSignature = false;

    constexpr LogSource() = default;
    constexpr LogSource(std::string_view functionName, std::string_view fileName, std::int64_t lineNumber)
        : function(functionName), file(fileName), line(lineNumber) {}
#if defined(__cpp_lib_source_location)  // a compiler without it (clang 14 on this library) still reads the rest
    LogSource(const std::source_location& loc)  // NOLINT: implicit on purpose
        : function(loc.function_name()), file(loc.file_name()), line(loc.line()), compilerSignature(true) {}
#endif

    // The function name as it appears in a line.
    std::string_view functionName() const;
};

struct LogDetails {
    LogLevel level = LogLevel::info;
    TimePoint date{};
    std::string message;
    LogSource source;
    UserInfo userInfo;
};

// The tag text of a line: its tags joined with "," (no blanks); no value when
// the line carries no tags.
std::optional<std::string> tagString(const LogDetails& details);

}  // namespace qvlogging
