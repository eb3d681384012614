/*
 * Delivers each log message to exactly one kind of destination. An external logger, when set,
 * receives everything; otherwise the hook for the level is used, and without a hook the line goes
 * to standard output. Messages travel as producers, so the text is built only when a destination
 * asks for it. One mutex guards all sink pointers, and it is held just long enough to copy or swap
 * one, not while a sink runs.
 */
#include <pjsipkit/SIPLogger.h>

#include <cstdio>
#include <ctime>

namespace sip {

namespace {

// Debug and verbose share one code. The return after the switch covers values outside the enum.
const char* consoleCode(SIPLogLevel level) {
    switch (level) {
        case SIPLogLevel::error: return " E: ";
        case SIPLogLevel::info: return " I: ";
        case SIPLogLevel::warning: return " W: ";
        case SIPLogLevel::debug: return " V: ";
        case SIPLogLevel::verbose: return " V: ";
        case SIPLogLevel::severe: return " S>: ";
    }
    return " V: ";
}

// Local time of day with seconds and the time-zone name, in the user's locale.
std::string localTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    // strftime returns 0 when the text does not fit, which yields an empty time instead of
    // undefined buffer contents.
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%X %Z", &local);
    return std::string(buffer, n);
}

void writeConsoleLine(SIPLogLevel level, MessageProducer message) {
    std::optional<std::string> text = message();
    // A producer may decline by returning no text; nothing is printed then, not even the time.
    if (!text) return;
    std::string line = localTimeOfDay();
    line += consoleCode(level);
    line += *text;
    line += '\n';
    // One write per line keeps lines from different threads whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed per line, so output already logged is not left in the stdio buffer if the process
    // dies.
    std::fflush(stdout);
}

}  // namespace

// Lower stack numbers are more serious. Anything outside 0 to 6, negative numbers included,
// becomes verbose.
SIPLogLevel sipLogLevelForStackLevel(std::int32_t stackLevel) {
    switch (stackLevel) {
        case 0:
        case 1: return SIPLogLevel::severe;
        case 2: return SIPLogLevel::error;
        case 3: return SIPLogLevel::warning;
        case 4:
        case 5: return SIPLogLevel::info;
        case 6: return SIPLogLevel::debug;
        default: return SIPLogLevel::verbose;
    }
}

SIPLogger& SIPLogger::shared() {
    static SIPLogger instance;  // thread-safe one-time initialisation
    return instance;
}

const SIPLogUserInfo& SIPLogger::emptyUserInfo() {
    static const SIPLogUserInfo empty;
    return empty;
}

void SIPLogger::log(SIPLogLevel level, MessageProducer message, const char* functionName, const char* fileName,
                    std::int64_t lineNumber, const SIPLogUserInfo& userInfo) {
    // The local shared_ptr keeps the sink alive for this call even if another thread replaces it
    // meanwhile. Since the lock is already released, the sink may itself log or change sinks.
    if (std::shared_ptr<SIPLoggerProtocol> external = externalLogger()) {
        switch (level) {
            case SIPLogLevel::error: external->error(message, functionName, fileName, lineNumber, userInfo); break;
            case SIPLogLevel::info: external->info(message, functionName, fileName, lineNumber, userInfo); break;
            case SIPLogLevel::warning:
                external->warning(message, functionName, fileName, lineNumber, userInfo);
                break;
            case SIPLogLevel::debug: external->debug(message, functionName, fileName, lineNumber, userInfo); break;
            case SIPLogLevel::verbose:
                external->verbose(message, functionName, fileName, lineNumber, userInfo);
                break;
            case SIPLogLevel::severe: external->severe(message, functionName, fileName, lineNumber, userInfo); break;
        }
        return;
    }

    std::shared_ptr<const SIPLogHook> hook;
    switch (level) {
        case SIPLogLevel::error:
        // Severe has no separate hook and shares the error hook; the hook's metadata does not
        // carry the level, so it cannot tell the two apart from that.
        case SIPLogLevel::severe: hook = errorLogger(); break;
        case SIPLogLevel::info: hook = infoLogger(); break;
        case SIPLogLevel::warning: hook = warningLogger(); break;
        case SIPLogLevel::verbose: hook = verboseLogger(); break;
        case SIPLogLevel::debug: break;  // debug has no hook of its own
    }
    // Both the pointer and the function inside it may be empty; either case falls through to the
    // console.
    if (hook && *hook) {
        (*hook)(message, SIPLogMessageMetaData(functionName, fileName, lineNumber, userInfo));
        return;
    }
    writeConsoleLine(level, message);
}

std::shared_ptr<SIPLoggerProtocol> SIPLogger::externalLogger() const {
    std::lock_guard lock(sinkMutex_);
    return externalLogger_;
}

void SIPLogger::setExternalLogger(std::shared_ptr<SIPLoggerProtocol> logger) {
    std::lock_guard lock(sinkMutex_);
    externalLogger_.swap(logger);
}  // the previous sink is released after the lock, when the parameter dies

std::shared_ptr<const SIPLogHook> SIPLogger::errorLogger() const {
    std::lock_guard lock(sinkMutex_);
    return errorLogger_;
}

// As with the external sink, the swap leaves the old hook in the parameter, so whatever it
// captured is not destroyed under sinkMutex_. The other hook setters rely on the same order.
void SIPLogger::setErrorLogger(std::shared_ptr<const SIPLogHook> hook) {
    std::lock_guard lock(sinkMutex_);
    errorLogger_.swap(hook);
}

std::shared_ptr<const SIPLogHook> SIPLogger::infoLogger() const {
    std::lock_guard lock(sinkMutex_);
    return infoLogger_;
}

void SIPLogger::setInfoLogger(std::shared_ptr<const SIPLogHook> hook) {
    std::lock_guard lock(sinkMutex_);
    infoLogger_.swap(hook);
}

std::shared_ptr<const SIPLogHook> SIPLogger::warningLogger() const {
    std::lock_guard lock(sinkMutex_);
    return warningLogger_;
}

void SIPLogger::setWarningLogger(std::shared_ptr<const SIPLogHook> hook) {
    std::lock_guard lock(sinkMutex_);
    warningLogger_.swap(hook);
}

std::shared_ptr<const SIPLogHook> SIPLogger::verboseLogger() const {
    std::lock_guard lock(sinkMutex_);
    return verboseLogger_;
}

void SIPLogger::setVerboseLogger(std::shared_ptr<const SIPLogHook> hook) {
    std::lock_guard lock(sinkMutex_);
    verboseLogger_.swap(hook);
}

}  // namespace sip
