/*
 * Sends the module's log lines to one replaceable handler, or to the shared logger while none is
 * set. A single mutex-guarded slot holds the handler for the whole process.
 */
#include "VIDodidOvar/ModuleLog.h"

#include <memory>
#include <mutex>

#include "QVLogging/LoggerProvider.h"

namespace vidodidovar {
namespace {

struct HandlerSlot {
    std::mutex mutex;
    std::shared_ptr<const LogHandler> handler;
};

HandlerSlot& slot() {
    // Created on first use, so logging also works while other static objects are still being
    // initialized.
    static HandlerSlot s;
    return s;
}

qvlogging::LogLevel toLoggerLevel(LogLevel level) {
    switch (level) {
        case LogLevel::verbose: return qvlogging::LogLevel::verbose;
        case LogLevel::debug: return qvlogging::LogLevel::debug;
        case LogLevel::info: return qvlogging::LogLevel::info;
        case LogLevel::notice: return qvlogging::LogLevel::notice;
        case LogLevel::warning: return qvlogging::LogLevel::warning;
        case LogLevel::error: return qvlogging::LogLevel::error;
        case LogLevel::severe: return qvlogging::LogLevel::severe;
        case LogLevel::alert: return qvlogging::LogLevel::alert;
        case LogLevel::emergency: return qvlogging::LogLevel::emergency;
    }
    return qvlogging::LogLevel::info;
}

}  // namespace

void setLogHandler(LogHandler handler) {
    // An empty function is stored as null, which brings the shared logger back.
    auto next = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(slot().mutex);
    slot().handler = std::move(next);
}

void logLine(LogLevel level, std::string message, std::string_view function, std::string_view file, int line) {
    std::shared_ptr<const LogHandler> handler;
    {
        std::lock_guard lock(slot().mutex);
        // Copies the pointer under the lock and calls the handler after releasing it. A handler
        // may therefore log or replace itself without a deadlock, and it stays alive during the
        // call even if another thread swaps it out.
        handler = slot().handler;
    }
    if (handler) {
        (*handler)(LogRecord{level, std::move(message), function, file, line});
        return;
    }
    // Without a handler of its own the module writes to the shared logger.
    qvlogging::LoggerProvider::shared()->log(toLoggerLevel(level), std::move(message),
                                             qvlogging::LogSource(function, file, line));
}

}  // namespace vidodidovar
