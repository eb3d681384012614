#pragma once
// The messaging library's logger: one process-wide instance that filters by
// level, builds a line from any number of values and hands it to an output
// policy. The library's policy passes every line to the callback that the
// application installs with set_duzi_log_cb; without one, lines are dropped.
//
// Call sites use LOGGER(LEVEL, values...), which tests the level before any
// value is formatted, so a filtered line costs one comparison.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace duzi {

// Callback installed by the application: (context, tag, message).
using DuziLogCallback = void (*)(void* context, const char* tag, const char* message);

// Installs the callback and its context as one pair; a null callback switches
// output off without changing the level.
void set_duzi_log_cb(void* context, DuziLogCallback callback);

// Sets the level of the library's logger; values outside 0..6 are ignored.
void setDuziLogLevel(int level);

namespace logging {

enum LoggingLogLevel : int {
    NONE = 0,
    ERROR = 1,
    WARNING = 2,
    INFO = 3,
    DEBUGGING = 4,  // entry and exit traces
    VERBOSE = 5,
};

// Hands (tag, message) to the installed callback, if any.
void duzi_log(const char* tag, const char* message);

class LogPolicy {
public:
    virtual ~LogPolicy() = default;
    virtual void openStream(const std::string& name) = 0;
    virtual void closeStream() = 0;
    virtual void write(LoggingLogLevel level, const std::string& tag, const std::string& message) = 0;
    virtual int getLoggingLogType() = 0;
};

// The library's policy: lines carry no header and no level; they go to the
// application's callback through duzi_log.
class IosLogPolicy final : public LogPolicy {
public:
    void openStream(const std::string&) override {}
    void closeStream() override {}
    void write(LoggingLogLevel, const std::string& tag, const std::string& message) override;
    int getLoggingLogType() override { return 0; }
};

namespace detail {
// The tag that opens a formatted line of the given level ("<ERROR> :" ..);
// empty outside 1..5.
const char* levelTag(LoggingLogLevel level);
// Appends the header of a formatted line: the line number and the processor
// time, each at least 7 digits, around the UTC time to whole seconds.
void appendLineHeader(std::string& out, uint32_t lineNumber);
void appendSigned(std::string& out, long long value);
void appendUnsigned(std::string& out, unsigned long long value);
void appendDouble(std::string& out, double value);
void appendPointer(std::string& out, const void* value);

inline void appendValue(std::string& out, const char* value) { out += value != nullptr ? value : "(null)"; }
inline void appendValue(std::string& out, char* value) { appendValue(out, static_cast<const char*>(value)); }
inline void appendValue(std::string& out, const std::string& value) { out += value; }
inline void appendValue(std::string& out, std::string_view value) { out += value; }
inline void appendValue(std::string& out, char value) { out += value; }
inline void appendValue(std::string& out, signed char value) { out += static_cast<char>(value); }
inline void appendValue(std::string& out, unsigned char value) { out += static_cast<char>(value); }
inline void appendValue(std::string& out, bool value) { out += value ? '1' : '0'; }
inline void appendValue(std::string& out, const void* value) { appendPointer(out, value); }

template <typename T>
    requires(std::is_integral_v<T> || std::is_enum_v<T> || std::is_floating_point_v<T>)
void appendValue(std::string& out, T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        appendDouble(out, static_cast<double>(value));
    } else if constexpr (std::is_enum_v<T>) {
        appendSigned(out, static_cast<long long>(value));
    } else if constexpr (std::is_signed_v<T>) {
        appendSigned(out, static_cast<long long>(value));
    } else {
        appendUnsigned(out, static_cast<unsigned long long>(value));
    }
}

// A value shared between threads logs what it holds now.
template <typename T>
void appendValue(std::string& out, const std::atomic<T>& value)
{
    appendValue(out, value.load());
}
} // namespace detail

template <typename Policy>
class Logger {
public:
    Logger(const std::string& streamName, const std::string& tag)
        : policy_(std::make_unique<Policy>()), tag_(tag)
    {
        logType_ = policy_->getLoggingLogType();
        policy_->openStream(streamName);
    }
    ~Logger() { policy_->closeStream(); }

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    LoggingLogLevel getLogLevel() const
    {
        return static_cast<LoggingLogLevel>(logLevel_.load(std::memory_order_relaxed));
    }

    void setLogLevel(LoggingLogLevel level)
    {
        if (level >= 0 && level <= 6) {
            logLevel_.store(level, std::memory_order_relaxed);
        }
    }

    // Writes one line of level L: the values concatenated with nothing
    // between them. A policy that asks for formatted lines (log type 1) gets
    // the header, then the level's tag, then the values; the header's line
    // number counts formatted lines only. Lines of different threads never
    // mix.
    template <LoggingLogLevel L, typename... Args>
    void print(const Args&... values)
    {
        std::lock_guard<std::mutex> guard(lock_);
        lineLevel_ = L;
        line_.clear();
        if (logType_ == 1) {
            detail::appendLineHeader(line_, lineCounter_++);
            line_ += detail::levelTag(L);
        }
        (detail::appendValue(line_, values), ...);
        policy_->write(lineLevel_, tag_, line_);
        line_.clear();
    }

private:
    std::string line_;
    std::unique_ptr<LogPolicy> policy_;
    std::mutex lock_;
    std::atomic<int> logLevel_{VERBOSE};
    int logType_ = 0;
    uint32_t lineCounter_ = 0;  // wraps after 4294967295
    LoggingLogLevel lineLevel_ = NONE;
    std::string tag_;
};

// The process-wide logger (tag "rodeder"). It lives until the process ends and
// is never destroyed, so threads and static destructors may log at exit.
Logger<IosLogPolicy>& globalLogger();

} // namespace logging
} // namespace duzi

#define LOGGER(LEVEL, ...)                                                              \
    do {                                                                                \
        auto& duziLogger_ = ::duzi::logging::globalLogger();                            \
        if (::duzi::logging::LEVEL <= duziLogger_.getLogLevel()) {                      \
            duziLogger_.template print<::duzi::logging::LEVEL>(__VA_ARGS__);            \
        }                                                                               \
    } while (false)
