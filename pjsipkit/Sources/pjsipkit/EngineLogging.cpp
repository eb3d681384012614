#include "EngineLogging.h"

#include "EngineTraceText.h"
#include "RefusalLogLimit.h"

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPServiceManager.h>

#include <linphone/core.h>
#include <linphone/logging.h>

#include <mutex>
#include <optional>
#include <string>

namespace sip {

std::int32_t stackLevelForEngineLevel(unsigned engineLevel) {
    if (engineLevel & LinphoneLogLevelFatal) return 0;
    if (engineLevel & LinphoneLogLevelError) return 1;
    if (engineLevel & LinphoneLogLevelWarning) return 2;
    if (engineLevel & LinphoneLogLevelMessage) return 4;
    if (engineLevel & LinphoneLogLevelTrace) return 5;
    return 6;
}

unsigned engineMaskForStackLevel(std::int32_t level) {
    unsigned mask = LinphoneLogLevelFatal;
    if (level >= 1) mask |= LinphoneLogLevelError;
    if (level >= 2) mask |= LinphoneLogLevelWarning;
    if (level >= 4) mask |= LinphoneLogLevelMessage;
    if (level >= 5) mask |= LinphoneLogLevelTrace;
    if (level >= 6) mask |= LinphoneLogLevelDebug;
    return mask;
}

namespace {

void onEngineLine(LinphoneLoggingService*, const char* domain, LinphoneLogLevel level, const char* message) {
    // Message bodies (instant messages, session descriptions) stay out of the
    // log; lines about descriptors refused come once per kind, not once per
    // connection of a flood.
    static RefusalLogLimit refusals;
    const std::optional<std::string> admitted =
        refusals.admit(engineTraceWithoutBodies(message ? message : ""), RefusalLogLimit::Clock::now());
    if (!admitted) return;
    const std::string& text = *admitted;
    (void)domain;
    const std::int32_t stackLevel = stackLevelForEngineLevel(static_cast<unsigned>(level));
    auto registry = SIPServiceManager::shared();
    if (registry && registry->logManager()) {
        registry->logManager()->logMessage(text, stackLevel);
    } else {
        SIPLogger::shared().log(sipLogLevelForStackLevel(stackLevel), [&] { return text; }, "", "pj", __LINE__);
    }
}

}  // namespace

void installEngineLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        LinphoneLoggingService* service = linphone_logging_service_get();
        LinphoneLoggingServiceCbs* cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(cbs, &onEngineLine);
        linphone_logging_service_add_callbacks(service, cbs);
        linphone_logging_service_cbs_unref(cbs);
        linphone_logging_service_set_log_level_mask(service, engineMaskForStackLevel(4));
    });
}

void applyEngineLogLevel(std::int32_t level) {
    installEngineLogging();
    linphone_logging_service_set_log_level_mask(linphone_logging_service_get(), engineMaskForStackLevel(level));
}

std::int32_t currentEngineLogLevel() {
    const unsigned mask = linphone_logging_service_get_log_level_mask(linphone_logging_service_get());
    for (std::int32_t level = 0; level <= 6; ++level)
        if (engineMaskForStackLevel(level) == mask) return level;
    return -1;
}

}  // namespace sip
