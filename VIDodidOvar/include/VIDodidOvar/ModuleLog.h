#pragma once
// The module's log lines. They go to the shared logger of the process unless
// a handler is set (tests capture lines that way).

#include <functional>
#include <string>
#include <string_view>

namespace vidodidovar {

// Levels of the shared logger, lowest first.
enum class LogLevel { verbose, debug, info, notice, warning, error, severe, alert, emergency };

struct LogRecord {
    LogLevel level;
    std::string message;
    std::string_view function;
    std::string_view file;
    int line;
};

using LogHandler = std::function<void(const LogRecord&)>;

// Replaces the process-wide handler; an empty handler restores the shared
// logger.
void setLogHandler(LogHandler handler);

// Hands one line to the current handler; safe from any thread.
void logLine(LogLevel level, std::string message, std::string_view function, std::string_view file, int line);

}  // namespace vidodidovar
