/*
 * Feeds the chat library's log output into a Logger. The sink turns each tag and message into one
 * error-level record, and the reset function installs that sink through the library's control
 * hooks.
 */
#include "QVLogging/ChatLibLogBridge.h"

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"

namespace qvlogging {

ChatLibLogSink makeChatLibLogSink(std::shared_ptr<Logger> logger) {
    return [logger = std::move(logger)](std::string_view tag, std::string_view message) {
        // The library decorates its own lines; no function, file or line here.
        logger->error(
            [&] {
                // The 3 extra bytes are the leading space and the ": ", so tag "net" and message
                // "up" give " net: up" in 3 + 2 + 3 = 8 bytes.
                std::string text;
                text.reserve(tag.size() + message.size() + 3);
                text += ' ';
                text += tag;
                text += ": ";
                text += message;
                return text;
            },
            LogSource("", "", 0), UserInfo::tagged(Tag::dazerer().name));
    };
}

void resetLoggingLevelInDazerer(VerbosityLevel level, const ChatLibLogControl& control, std::shared_ptr<Logger> logger) {
    if (!logger) logger = LoggerProvider::shared();
    logger->error([level] { return "Reset Logging function in DazErer " + std::string(localizedDescription(level)); },
                  LogSource("resetLoggingLevelInDazerer(level:)", "QVRCore/LogConfiguration", __LINE__));
    // Either hook may be unset and is then skipped. The level is passed on before the sink goes
    // in.
    if (control.setLogVerbosityLevel) control.setLogVerbosityLevel(dazErerLoglevel(level));
    if (control.setLoggingFunc) control.setLoggingFunc(makeChatLibLogSink(logger));
}

}  // namespace qvlogging
