#include "dazerer/Logger.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace duzi {
namespace {

// The callback and its context change together, so they live under one lock.
struct CallbackState {
    std::mutex lock;
    DuziLogCallback callback = nullptr;
    void* context = nullptr;
};

CallbackState& callbackState()
{
    static CallbackState state;
    return state;
}

} // namespace

void set_duzi_log_cb(void* context, DuziLogCallback callback)
{
    auto& state = callbackState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.callback = callback;
    state.context = context;
}

void setDuziLogLevel(int level)
{
    if (level < 0 || level > 6) {
        return;
    }
    logging::globalLogger().setLogLevel(static_cast<logging::LoggingLogLevel>(level));
}

namespace logging {

void duzi_log(const char* tag, const char* message)
{
    auto& state = callbackState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.callback != nullptr) {
        state.callback(state.context, tag, message);
    }
}

void IosLogPolicy::write(LoggingLogLevel, const std::string& tag, const std::string& message)
{
    duzi_log(tag.c_str(), message.c_str());
}

Logger<IosLogPolicy>& globalLogger()
{
    // Intentionally never destroyed: a thread still running at exit, or a
    // static destructor, may log after the end of main.
    static auto* instance = new Logger<IosLogPolicy>("", "rodeder");
    return *instance;
}

namespace detail {

const char* levelTag(LoggingLogLevel level)
{
    switch (level) {
    case ERROR:
        return "<ERROR> :";
    case WARNING:
        return "<WARNING> :";
    case INFO:
        return "<INFO> :";
    case DEBUGGING:
        return "<DEBUG> :";
    case VERBOSE:
        return "<VERBOSE> :";
    default:
        return "";
    }
}

void appendLineHeader(std::string& out, uint32_t lineNumber)
{
    char time[128];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) == nullptr || std::strftime(time, sizeof(time), "%FT%TZ", &utc) == 0) {
        time[0] = '\0';
    }
    char header[192];
    const int n = std::snprintf(header, sizeof(header), "%07u < %s - %07lld > ~ ", static_cast<unsigned>(lineNumber),
                                time, static_cast<long long>(std::clock()));
    if (n > 0) {
        out.append(header, static_cast<size_t>(n) < sizeof(header) ? static_cast<size_t>(n) : sizeof(header) - 1);
    }
}

void appendSigned(std::string& out, long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, unsigned long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void appendDouble(std::string& out, double value)
{
    // The stream's default: six significant digits.
    char buffer[32];
    int n = std::snprintf(buffer, sizeof(buffer), "%g", value);
    if (n > 0) {
        out.append(buffer, static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1);
    }
}

void appendPointer(std::string& out, const void* value)
{
    char buffer[32];
    int n = std::snprintf(buffer, sizeof(buffer), "%p", value);
    if (n > 0) {
        out.append(buffer, static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1);
    }
}

} // namespace detail
} // namespace logging
} // namespace duzi
