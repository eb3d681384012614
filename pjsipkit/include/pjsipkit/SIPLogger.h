#pragma once
// The single front of every log line of the SIP layer.
//
// A log call hands over a message producer instead of a text: the text is
// formatted only when the chosen sink evaluates it. Exactly one sink takes
// each call, in this order:
//   1. the application's logger (SIPLoggerProtocol), when installed: all levels;
//   2. otherwise the hook of the call's level, when installed (debug has none;
//      severe shares the error hook);
//   3. otherwise one line on standard output: local time of day, the level's
//      console code (" E: ", " I: ", " W: ", " V: ", " S>: ") and the message.
// Sinks are called on the logging thread and must accept any thread.

#include <pjsipkit/FunctionRef.h>

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>

namespace sip {

using SIPLogUserInfo = std::map<std::string, std::any>;

// Produces the message when evaluated; no value means "nothing to log". Valid
// only during the log call that hands it over: a sink may evaluate it any
// number of times (each evaluation formats anew) but must not keep it.
using MessageProducer = FunctionRef<std::optional<std::string>()>;

enum class SIPLogLevel { error, info, warning, debug, verbose, severe };

// Call-site data handed to a level hook; valid during the hook call only.
class SIPLogMessageMetaData {
public:
    const char* functionName() const { return functionName_; }
    const char* fileName() const { return fileName_; }
    std::int64_t lineNumber() const { return lineNumber_; }
    const SIPLogUserInfo& userInfo() const { return *userInfo_; }

private:
    friend class SIPLogger;
    SIPLogMessageMetaData(const char* functionName, const char* fileName, std::int64_t lineNumber,
                          const SIPLogUserInfo& userInfo)
        : functionName_(functionName), fileName_(fileName), lineNumber_(lineNumber), userInfo_(&userInfo) {}

    const char* functionName_;
    const char* fileName_;
    std::int64_t lineNumber_;
    const SIPLogUserInfo* userInfo_;
};

// The application's logger. It receives every level once installed.
class SIPLoggerProtocol {
public:
    virtual ~SIPLoggerProtocol() = default;
    virtual void error(MessageProducer message, const char* functionName, const char* fileName,
                       std::int64_t lineNumber, const SIPLogUserInfo& userInfo) = 0;
    virtual void info(MessageProducer message, const char* functionName, const char* fileName,
                      std::int64_t lineNumber, const SIPLogUserInfo& userInfo) = 0;
    virtual void warning(MessageProducer message, const char* functionName, const char* fileName,
                         std::int64_t lineNumber, const SIPLogUserInfo& userInfo) = 0;
    virtual void debug(MessageProducer message, const char* functionName, const char* fileName,
                       std::int64_t lineNumber, const SIPLogUserInfo& userInfo) = 0;
    virtual void verbose(MessageProducer message, const char* functionName, const char* fileName,
                         std::int64_t lineNumber, const SIPLogUserInfo& userInfo) = 0;
    virtual void severe(MessageProducer message, const char* functionName, const char* fileName,
                        std::int64_t lineNumber, const SIPLogUserInfo& userInfo) = 0;
};

using SIPLogHook = std::function<void(MessageProducer, const SIPLogMessageMetaData&)>;

// Level of the logger that a line of the SIP engine (or of the layer's core,
// which logs with the engine's numbers) goes to: 0,1 severe; 2 error;
// 3 warning; 4,5 info; 6 debug; anything else verbose.
SIPLogLevel sipLogLevelForStackLevel(std::int32_t stackLevel);

class SIPLogger {
public:
    // The process-wide logger of the SIP layer.
    static SIPLogger& shared();

    // A logger with no sinks (the shared one starts like this too).
    SIPLogger() = default;
    SIPLogger(const SIPLogger&) = delete;
    SIPLogger& operator=(const SIPLogger&) = delete;

    // Full form: every field given by the caller.
    void log(SIPLogLevel level, MessageProducer message, const char* functionName, const char* fileName,
             std::int64_t lineNumber, const SIPLogUserInfo& userInfo = emptyUserInfo());

    // Call-site forms: the file and line come from the caller; the function
    // name is given, or taken from the caller when left out.
    void error(MessageProducer m, const char* fn, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::error, m, fn, l);
    }
    void info(MessageProducer m, const char* fn, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::info, m, fn, l);
    }
    void warning(MessageProducer m, const char* fn, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::warning, m, fn, l);
    }
    void debug(MessageProducer m, const char* fn, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::debug, m, fn, l);
    }
    void verbose(MessageProducer m, const char* fn, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::verbose, m, fn, l);
    }
    void severe(MessageProducer m, const char* fn, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::severe, m, fn, l);
    }
    void error(MessageProducer m, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::error, m, l.function_name(), l);
    }
    void info(MessageProducer m, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::info, m, l.function_name(), l);
    }
    void warning(MessageProducer m, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::warning, m, l.function_name(), l);
    }
    void debug(MessageProducer m, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::debug, m, l.function_name(), l);
    }
    void verbose(MessageProducer m, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::verbose, m, l.function_name(), l);
    }
    void severe(MessageProducer m, std::source_location l = std::source_location::current()) {
        at(SIPLogLevel::severe, m, l.function_name(), l);
    }

    // Sinks. Replacing one takes effect for the next call; a call under way
    // keeps the sink it took alive until it returns.
    std::shared_ptr<SIPLoggerProtocol> externalLogger() const;
    void setExternalLogger(std::shared_ptr<SIPLoggerProtocol> logger);
    std::shared_ptr<const SIPLogHook> errorLogger() const;  // error and severe
    void setErrorLogger(std::shared_ptr<const SIPLogHook> hook);
    std::shared_ptr<const SIPLogHook> infoLogger() const;
    void setInfoLogger(std::shared_ptr<const SIPLogHook> hook);
    std::shared_ptr<const SIPLogHook> warningLogger() const;
    void setWarningLogger(std::shared_ptr<const SIPLogHook> hook);
    std::shared_ptr<const SIPLogHook> verboseLogger() const;
    void setVerboseLogger(std::shared_ptr<const SIPLogHook> hook);

    static const SIPLogUserInfo& emptyUserInfo();

private:
    void at(SIPLogLevel level, MessageProducer m, const char* fn, const std::source_location& l) {
        log(level, m, fn, l.file_name(), static_cast<std::int64_t>(l.line()));
    }

    // Sink slots: a short lock only to copy the shared pointer out, so a sink
    // replaced by another thread stays alive for the call that took it.
    mutable std::mutex sinkMutex_;
    std::shared_ptr<SIPLoggerProtocol> externalLogger_;
    std::shared_ptr<const SIPLogHook> errorLogger_;
    std::shared_ptr<const SIPLogHook> infoLogger_;
    std::shared_ptr<const SIPLogHook> warningLogger_;
    std::shared_ptr<const SIPLogHook> verboseLogger_;
};

}  // namespace sip
