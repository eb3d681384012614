#pragma once
// Lines of the layer's core, which log with the engine's level numbers
// (0 most severe .. 6 most detailed, above 6 for the finest traces). They are
// routed like the engine's own lines: empty function name, file "pj".

#include <pjsipkit/SIPLogger.h>

#include <source_location>

namespace sip {

inline void logCore(std::int32_t stackLevel, MessageProducer message,
                    std::source_location where = std::source_location::current()) {
    SIPLogger::shared().log(sipLogLevelForStackLevel(stackLevel), message, "", "pj",
                            static_cast<std::int64_t>(where.line()));
}

}  // namespace sip
