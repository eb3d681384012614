#pragma once
// How the chat library's level and log lines are tied to the application log.

#include <QVLogging/ChatLibLogLevel.h>
#include <QVLogging/VerbosityLevel.h>

#include <functional>
#include <memory>

namespace qvlogging {

class Logger;

// A sink that writes each chat-library line to `logger` at level error,
// whatever the library's own level, as " <tag>: <message>", tagged "dazerer",
// without function, file or line. With the application's set-up these lines
// land only in the "dazerer" file.
ChatLibLogSink makeChatLibLogSink(std::shared_ptr<Logger> logger);

// The chat client's two entries for its level and its sink.
struct ChatLibLogControl {
    std::function<void(ChatLibLogLevel)> setLogVerbosityLevel;
    std::function<void(ChatLibLogSink)> setLoggingFunc;
};

// Logs "Reset Logging function in DazErer <level>", hands the chat library
// its level for `level` and a sink into `logger` (none: the shared logger).
// Runs on the calling thread, so two quick calls take effect in call order.
void resetLoggingLevelInDazerer(VerbosityLevel level, const ChatLibLogControl& control,
                                std::shared_ptr<Logger> logger = nullptr);

}  // namespace qvlogging
