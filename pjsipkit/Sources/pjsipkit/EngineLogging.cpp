#include "EngineLogging.h"

#include "EngineLibraries.h"
#include "EngineTraceText.h"

#include <QVLogging/LineRateLimit.h>

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPServiceManager.h>

#include <linphone/core.h>
#include <linphone/logging.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>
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

// EMFILE and ENFILE ("Too many open files in system") as strerror words them.
constexpr std::string_view kOutOfDescriptors = "Too many open files";

// The media engine's lines about one packet the system refused to send or
// to hand over: one per packet, fifty a second and more while it lasts (a
// far end whose address the system refuses, a network gone mid-call).
constexpr std::string_view kPacketErrors[] = {"Error sending RTP packet", "Error sending RTCP packet",
                                              "Error receiving RTP packet", "Error receiving RTCP packet"};

// Lines the engine writes once per descriptor or packet the system refuses.
bool isRepeatedRefusal(std::string_view line) {
    const auto has = [line](std::string_view part) { return line.find(part) != std::string_view::npos; };
    if (has(kOutOfDescriptors)) return true;
    // "RtpSession [..] error sending [rtp] packet [..] to <address>: <error> [<number>]"
    if (has("error sending [") && has("] packet [")) return true;
    for (std::string_view error : kPacketErrors) {
        if (has(error)) return true;
    }
    return false;
}

// `line` without the object addresses ("0x7f..") the engine's lines name.
std::string withoutAddresses(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
            i += 2;
            while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
            out += "0x";
            continue;
        }
        out += line[i++];
    }
    return out;
}

}  // namespace

std::optional<std::string> admitEngineLine(qvlogging::LineRateLimit& limit, std::string_view line,
                                           std::chrono::system_clock::time_point now) {
    if (!isRepeatedRefusal(line)) return std::string(line);
    std::vector<qvlogging::LineRateLimit::Summary> ended;
    if (!limit.admit(withoutAddresses(line), qvlogging::LogLevel::info, now, ended)) return std::nullopt;
    if (ended.empty()) return std::string(line);
    return std::string(line) + " (" + std::to_string(ended.front().dropped) + " more like it not logged)";
}

namespace {

// Lines about descriptors and packets refused come once per kind, not once
// per connection of a flood or per packet of a call.
qvlogging::LineRateLimit& refusalLines() {
    static auto* limit = new qvlogging::LineRateLimit(1, kEngineRefusalQuiet, kEngineRefusalKinds);
    return *limit;
}

void logEngineText(const std::string& text, std::int32_t stackLevel) {
    auto registry = SIPServiceManager::shared();
    if (registry && registry->logManager()) {
        registry->logManager()->logMessage(text, stackLevel);
    } else {
        SIPLogger::shared().log(sipLogLevelForStackLevel(stackLevel), [&] { return text; }, "", "pj", __LINE__);
    }
}

void onEngineLine(LinphoneLoggingService*, const char* domain, LinphoneLogLevel level, const char* message) {
    // Message bodies (instant messages, session descriptions) stay out of the
    // log.
    const std::optional<std::string> admitted = admitEngineLine(
        refusalLines(), engineTraceWithoutBodies(message ? message : ""), std::chrono::system_clock::now());
    if (!admitted) return;
    (void)domain;
    logEngineText(*admitted, stackLevelForEngineLevel(static_cast<unsigned>(level)));
}

}  // namespace

void logEngineLinesLeftOut() {
    std::vector<qvlogging::LineRateLimit::Summary> ended;
    refusalLines().takeEnded(std::chrono::system_clock::now(), ended);
    for (const auto& summary : ended) {
        // The refusals are the engine's errors.
        logEngineText(std::to_string(summary.dropped) + " more engine lines like \"" + summary.where +
                          "\" were not logged",
                      stackLevelForEngineLevel(LinphoneLogLevelError));
    }
}

namespace {
// The level last asked for; -1: none yet.
std::atomic<std::int32_t> requestedLevel{-1};
}  // namespace

void installEngineLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        loadEngineLibraries();
        LinphoneLoggingService* service = linphone_logging_service_get();
        LinphoneLoggingServiceCbs* cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(cbs, &onEngineLine);
        linphone_logging_service_add_callbacks(service, cbs);
        linphone_logging_service_cbs_unref(cbs);
        const std::int32_t asked = requestedLevel;
        linphone_logging_service_set_log_level_mask(service, engineMaskForStackLevel(asked >= 0 ? asked : 4));
    });
}

void applyEngineLogLevel(std::int32_t level) {
    requestedLevel = level;
    // Before the first stack has opened the engine's libraries the level
    // waits for them: opening them here would put their load back in front
    // of the first window.
    if (!engineLibrariesLoaded()) return;
    installEngineLogging();
    linphone_logging_service_set_log_level_mask(linphone_logging_service_get(), engineMaskForStackLevel(level));
}

std::int32_t currentEngineLogLevel() {
    if (!engineLibrariesLoaded()) return requestedLevel;
    const unsigned mask = linphone_logging_service_get_log_level_mask(linphone_logging_service_get());
    for (std::int32_t level = 0; level <= 6; ++level)
        if (engineMaskForStackLevel(level) == mask) return level;
    return -1;
}

}  // namespace sip
