/*
 * Sets how much the SIP engine logs, routes the engine's log lines into SIPLogger and reacts to a
 * few stack events. A level change is stored in the defaults suite first and then handed to the
 * engine through SIPDispatch. Engine lines that may hold an authorization header go through
 * masking before a sink sees them. The invite and ringing events work as a pair: the first leaves
 * a clock reading, the second consumes it to log the elapsed time.
 */
#include <pjsipkit/SIPLogfileManager.h>

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPSettings.h>

#include "EngineLogging.h"

#include <platform/DefaultsSuite.h>
#include <platform/SystemClock.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <source_location>

namespace sip {

namespace {
constexpr const char* kLogMessage = "logMessage(_:withLevel:)";
constexpr const char* kSetLevel = "setLevelForLogging(level:)";

// The result can still be null when no standard suite is available, so callers test it before use.
std::shared_ptr<platform::DefaultsSuite> suiteOr(const std::shared_ptr<platform::DefaultsSuite>& given) {
    return given ? given : platform::DefaultsSuite::standard();
}

// Only the text is lowercased, so word must be passed in lower case. The cast to unsigned char
// matters: std::tolower is undefined for the negative values that plain char can yield for
// non-ASCII bytes.
bool equalsIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    }
    return true;
}

// Yields the shortest text that reads back as the same double, with ".0" added to whole numbers: 2
// gives "2.0", 0.25 stays "0.25", and exponent form is left alone.
std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}
}  // namespace

SIPLogfileManager& SIPLogfileManager::shared() { return *sharedPointer(); }

std::shared_ptr<SIPLogfileManager> SIPLogfileManager::sharedPointer() {
    // Never destroyed: engine threads may log during process exit.
    static auto* instance = new std::shared_ptr<SIPLogfileManager>(std::make_shared<SIPLogfileManager>());
    return *instance;
}

// Null arguments select the process-wide defaults. A settings pointer that is given is not owned
// and must outlive this object.
SIPLogfileManager::SIPLogfileManager(std::shared_ptr<platform::DefaultsSuite> defaults, SIPSettings* settings,
                                     std::shared_ptr<platform::Clock> clock, LevelApplier applier)
    : defaults_(std::move(defaults)),
      settings_(settings),
      clock_(clock ? std::move(clock) : platform::SystemClock::shared()),
      applier_(applier ? std::move(applier) : LevelApplier(&applyEngineLogLevel)),
      onMediaError_(std::make_shared<const std::function<void()>>([] {})) {}

SIPSettings& SIPLogfileManager::settings() const { return settings_ ? *settings_ : SIPSettings::shared(); }

void SIPLogfileManager::updateLogger(std::shared_ptr<SIPLoggerProtocol> logger) {
    SIPLogger::shared().setExternalLogger(std::move(logger));
}
void SIPLogfileManager::updateInfoLog(std::shared_ptr<const SIPLogHook> hook) {
    SIPLogger::shared().setInfoLogger(std::move(hook));
}
void SIPLogfileManager::updateErrorLog(std::shared_ptr<const SIPLogHook> hook) {
    SIPLogger::shared().setErrorLogger(std::move(hook));
}
void SIPLogfileManager::updateVerboseLog(std::shared_ptr<const SIPLogHook> hook) {
    SIPLogger::shared().setVerboseLogger(std::move(hook));
}
void SIPLogfileManager::updateWarningLog(std::shared_ptr<const SIPLogHook> hook) {
    SIPLogger::shared().setWarningLogger(std::move(hook));
}

std::function<void()> SIPLogfileManager::onMediaError170488Detected() const {
    std::lock_guard lock(handlerMutex_);
    return *onMediaError_;
}

void SIPLogfileManager::setOnMediaError170488Detected(std::function<void()> handler) {
    // An empty handler is replaced by a no-op, so stackMediaErrorDetected() can call it without a
    // test. After the swap, fresh holds the old handler and, being declared before the lock, lets
    // it go once the mutex is free.
    auto fresh = std::make_shared<const std::function<void()>>(handler ? std::move(handler) : [] {});
    std::lock_guard lock(handlerMutex_);
    onMediaError_.swap(fresh);
}

std::int64_t SIPLogfileManager::persistedLogLevel() const {
    auto suite = suiteOr(defaults_);
    return suite ? suite->integer(kLogLevelKey).value_or(0) : 0;
}

std::int32_t SIPLogfileManager::engineLogLevel() { return currentEngineLogLevel(); }

void SIPLogfileManager::setLevelForLogging(std::int32_t level) {
    SIPLogger::shared().error([&] { return "Will Update PJ_LOG Level to " + std::to_string(level) + " (LogLevel)"; },
                              kSetLevel);
    // Call dumps raise low levels: with dumps enabled 2 becomes 4, while 5 stays 5. This runs
    // before the comparison below, so the raised value is the one compared, stored and applied.
    if (level <= 3 && !settings().disableCallDumpCreation()) {
        SIPLogger::shared().error([] { return "Call Dump Creation is enabled. Will use loglevel 4"; }, kSetLevel);
        level = 4;
    }
    auto suite = suiteOr(defaults_);
    const std::int64_t persisted = suite ? suite->integer(kLogLevelKey).value_or(0) : 0;
    // Updated even when the stored level already matches and the method returns on the next line.
    savedLogLevel_.store(level);
    if (persisted == level) return;
    if (suite) {
        if (auto stored = suite->set(kLogLevelKey, platform::DefaultsValue(static_cast<std::int64_t>(level))); !stored) {
            SIPLogger::shared().error([] { return "Could not persist the SIP log level."; }, kSetLevel);
        }
    }
    // Negative levels reach the engine as 0; the saved and persisted values keep the number as
    // given.
    const std::int32_t applied = std::max<std::int32_t>(level, 0);
    // The task captures this copy instead of the manager, so it does not depend on the manager's
    // lifetime.
    LevelApplier applier = applier_;
    SIPDispatch::async([applier, applied] {
        SIPLogger::shared().warning([&] { return "Setting Loglevel on PJSIP to " + std::to_string(applied); },
                                    kSetLevel);
        applier(applied);
    });
}

// Copies the line in pieces, replacing what follows the scheme word of each matching header:
// "Authorization: Digest username=x" becomes "Authorization: Digest ***". The copied index marks
// how much of the input has already been written or dropped.
std::string SIPLogfileManager::maskCredentials(std::string_view line) {
    static constexpr std::string_view kHeader = "authorization:";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; at + kHeader.size() <= line.size(); ++at) {
        if (!equalsIgnoringCase(line, at, kHeader)) continue;
        // Only a header name: at a line start, alone or after "Proxy-".
        std::size_t nameStart = at;
        if (nameStart >= 6 && equalsIgnoringCase(line, nameStart - 6, "proxy-")) nameStart -= 6;
        // The match must begin a line, so the same words in the middle of running text are left as
        // they are.
        if (nameStart != 0 && line[nameStart - 1] != '\n' && line[nameStart - 1] != '\r') continue;
        std::size_t value = at + kHeader.size();
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
        std::size_t scheme = value;
        while (scheme < line.size() && line[scheme] != ' ' && line[scheme] != '\r' && line[scheme] != '\n') ++scheme;
        std::size_t end = line.find_first_of("\r\n", value);
        if (end == std::string_view::npos) end = line.size();
        out.append(line.substr(copied, scheme - copied));
        out.append(" ***");
        copied = end;
        // The loop's own increment then steps over the line break, so a header on the following
        // line is still found.
        at = end;
    }
    // No header matched, so the line goes back unchanged.
    if (copied == 0 && out.empty()) return std::string(line);
    out.append(line.substr(copied));
    return out;
}

void SIPLogfileManager::logMessage(const std::string& message, std::int32_t level) {
    const std::source_location here = std::source_location::current();
    // Stack lines carry "pj" as their file name and the one line number captured above, whichever
    // engine message they hold.
    auto route = [&](const std::string& text) {
        SIPLogger::shared().log(sipLogLevelForStackLevel(level), [&] { return text; }, "", "pj",
                                static_cast<std::int64_t>(here.line()));
    };
    // Cheap test first: most lines hold no credentials.
    const bool mayHoldCredentials =
        message.find("uthorization") != std::string::npos || message.find("UTHORIZATION") != std::string::npos;
    if (mayHoldCredentials) {
        route(maskCredentials(message));
    } else {
        route(message);
    }
}

void SIPLogfileManager::stackMediaErrorDetected() {
    // The handler is copied under the lock and called after it, so it may install another handler
    // without deadlocking on handlerMutex_.
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = onMediaError_;
    }
    (*handler)();
}

void SIPLogfileManager::stackCallMediaEnded() {
    if (settings().disableCallDumpCreation()) return;
    // The registry is null until managers have been installed, and it may lack a call manager;
    // either way no dump is made.
    auto registry = SIPServiceManager::shared();
    if (registry && registry->callManager()) registry->callManager()->createCallDumps();
}

void SIPLogfileManager::stackInviteReceived() {
    SIPLogger::shared().info([] { return "Received Invite"; }, kLogMessage);
    // A second invite before ringing overwrites the first reading, so the duration counts from the
    // latest invite.
    inviteTicks_.store(clock_->now().time_since_epoch().count());
}

void SIPLogfileManager::stackRingingSent() {
    SIPLogger::shared().info([] { return "send ringing"; }, kLogMessage);
    // Taking the reading and clearing it in one atomic step means that one invite yields at most
    // one duration, even if ringing is reported twice.
    const std::int64_t ticks = inviteTicks_.exchange(kNoInvite);
    if (ticks != kNoInvite) {
        const auto since = clock_->now() - platform::Clock::time_point(platform::Clock::duration(ticks));
        const double seconds = std::chrono::duration<double>(since).count();
        SIPLogger::shared().info([&] { return "Duration: " + shortestDecimal(seconds); }, kLogMessage);
    }
}

}  // namespace sip
