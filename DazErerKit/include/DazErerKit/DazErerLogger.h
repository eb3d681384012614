#pragma once
// The chat module's log: one process-wide sink (tag, text), which the
// application's logging installs, and one verbosity level. Every line of the
// module goes through it, and the sink is handed down to the messaging
// library through the bridge, so that the library's lines arrive at the same
// place.
//
// Threads: level and sink may be set and lines written from any thread; the
// sink is called on the writer's thread (the library's threads included)
// and must not write through this log again.

#include <functional>
#include <string>

#include "DazErerKit/SetupData.h"

namespace dazererkit {

class DazErerLogger {
public:
    using Sink = std::function<void(const std::string& tag, const std::string& text)>;

    // Tags and the lowest level at which their lines are written.
    static constexpr const char* kError = "DazErerError";      // 1
    static constexpr const char* kWarn = "DazErerWarn";        // 2
    static constexpr const char* kInfo = "DazErerInfo";        // 3
    static constexpr const char* kVerbose = "DazErerVerbose";  // 5

    DazErerLogger() = delete;

    // Hands the level to the library (the bridge's updateLogLevel), then
    // keeps it as the module's level (3 until set).
    static void setLogVerbosityLevel(ChatLibLogLevel level);
    static int logVerbosityLevel();

    // Replaces the sink (none removes it) and re-installs it in the library;
    // at a level of at least 1 a new sink gets "Logging Func was Updated".
    static void setLoggingFunc(Sink sink);
    static Sink loggingFunc();

    static void error(const std::string& text);
    static void warn(const std::string& text);
    static void info(const std::string& text);
    static void verbose(const std::string& text);
    // A line with one of the tags above; dropped below the tag's level or
    // without a sink.
    static void write(const char* tag, const std::string& text);
};

}  // namespace dazererkit
