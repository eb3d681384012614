#include "platform/RuntimeLog.h"

#include <memory>
#include <mutex>

namespace platform {
namespace {

struct LogState {
    std::mutex mutex;
    std::shared_ptr<const RuntimeLog::Handler> handler;
    std::string lastError;
};

// Lives until the process ends: threads may still log during exit.
LogState& runtimeLogState() {
    static auto* s = new LogState();
    return *s;
}

}  // namespace

void RuntimeLog::setHandler(Handler handler) {
    auto h = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> lock(runtimeLogState().mutex);
    runtimeLogState().handler = std::move(h);
}

void RuntimeLog::write(LogLevel level, std::string_view text) {
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard<std::mutex> lock(runtimeLogState().mutex);
        if (level == LogLevel::error) runtimeLogState().lastError.assign(text);
        handler = runtimeLogState().handler;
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
