#pragma once
// Log hook of the runtime itself. The project's logger lives in a higher
// layer, so the runtime reports through a settable callback instead.
//
// Default (no handler set): lines are not written anywhere, but the text of
// the most recent error is kept and can be read back with lastError(), and
// the last warnings and errors (up to 16) are kept for the first handler: a
// process sets its logger up only after it read its settings, whose faults
// must still reach its log. The runtime never writes to stdout or stderr on
// its own.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { debug, info, warning, error };

class RuntimeLog {
public:
    using Handler = std::function<void(LogLevel, std::string_view)>;

    // Installs the handler for every later line and hands it the warnings
    // and errors kept so far (once); an empty handler restores the default.
    // The handler may be called from any thread, at the same time from
    // several, and must not call back into setHandler.
    static void setHandler(Handler handler);

    static void write(LogLevel level, std::string_view text);
    static void debug(std::string_view text) { write(LogLevel::debug, text); }
    static void info(std::string_view text) { write(LogLevel::info, text); }
    static void warning(std::string_view text) { write(LogLevel::warning, text); }
    static void error(std::string_view text) { write(LogLevel::error, text); }

    // The text of the last error line since start (or since clearLastError).
    static std::string lastError();
    static void clearLastError();
};

}  // namespace platform
