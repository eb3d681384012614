/*
 * Passes log lines to one process-wide handler and remembers the last error text. Warnings and
 * errors written while no handler is set are held and replayed to the next one; lines of other
 * levels are dropped. Handlers run outside the mutex, so one may itself write to the log.
 */
#include "platform/RuntimeLog.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kKeptLines = 16;

struct LogState {
    std::mutex mutex;
    std::shared_ptr<const RuntimeLog::Handler> handler;
    std::string lastError;
    // Warnings and errors written while no handler was set.
    std::deque<std::pair<LogLevel, std::string>> kept;
};

// Lives until the process ends: threads may still log during exit.
LogState& runtimeLogState() {
    static auto* s = new LogState();
    return *s;
}

}  // namespace

void RuntimeLog::setHandler(Handler handler) {
    auto h = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    std::deque<std::pair<LogLevel, std::string>> kept;
    {
        std::lock_guard<std::mutex> lock(runtimeLogState().mutex);
        runtimeLogState().handler = h;
        // An empty handler leaves the kept lines where they are, for the next real one.
        if (h) kept.swap(runtimeLogState().kept);
    }
    for (const auto& [level, text] : kept) (*h)(level, text);
}

void RuntimeLog::write(LogLevel level, std::string_view text) {
    std::shared_ptr<const Handler> handler;
    {
        auto& state = runtimeLogState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (level == LogLevel::error) state.lastError.assign(text);
        // The copied pointer keeps the handler alive through the call below, even if another
        // thread replaces it meanwhile.
        handler = state.handler;
        if (!handler && (level == LogLevel::warning || level == LogLevel::error)) {
            // When full, the oldest line makes room, so the newest sixteen survive.
            if (state.kept.size() == kKeptLines) state.kept.pop_front();
            state.kept.emplace_back(level, std::string(text));
        }
    }
    if (handler) (*handler)(level, text);
}

std::string RuntimeLog::lastError() {
    std::lock_guard<std::mutex> lock(runtimeLogState().mutex);
    return runtimeLogState().lastError;
}

void RuntimeLog::clearLastError() {
    std::lock_guard<std::mutex> lock(runtimeLogState().mutex);
    runtimeLogState().lastError.clear();
}

}  // namespace platform
