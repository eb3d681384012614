#include "DazErerKit/DazErerLogger.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "DazErerKit/AppInterfaceBridge.h"

namespace dazererkit {

namespace {

struct ModuleLog {
    std::atomic<int> level{3};
    std::mutex mutex;
    DazErerLogger::Sink sink;
};

ModuleLog& moduleLog()
{
    static ModuleLog* log = new ModuleLog();  // lives until the process ends
    return *log;
}

int thresholdOf(const char* tag)
{
    if (std::strcmp(tag, DazErerLogger::kError) == 0) return 1;
    if (std::strcmp(tag, DazErerLogger::kWarn) == 0) return 2;
    if (std::strcmp(tag, DazErerLogger::kInfo) == 0) return 3;
    return 5;
}

}  // namespace

void DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel level)
{
    AppInterfaceBridge::updateLogLevel(static_cast<int>(level));
    moduleLog().level = static_cast<int>(level);
}

int DazErerLogger::logVerbosityLevel() { return moduleLog().level; }

void DazErerLogger::setLoggingFunc(Sink sink)
{
    const bool installed = static_cast<bool>(sink);
    {
        std::lock_guard<std::mutex> guard(moduleLog().mutex);
        moduleLog().sink = std::move(sink);
    }
    if (installed) {
        // The library's lines go to whatever sink is current when they come.
        AppInterfaceBridge::setLoggingFunc([](const std::string& tag, const std::string& line) {
            const Sink current = DazErerLogger::loggingFunc();
            if (current) current(tag, line);
        });
        write(kError, "Logging Func was Updated");
    } else {
        AppInterfaceBridge::setLoggingFunc(nullptr);
    }
}

DazErerLogger::Sink DazErerLogger::loggingFunc()
{
    std::lock_guard<std::mutex> guard(moduleLog().mutex);
    return moduleLog().sink;
}

void DazErerLogger::write(const char* tag, const std::string& text)
{
    if (moduleLog().level < thresholdOf(tag)) return;
    const Sink sink = loggingFunc();
    if (sink) sink(tag, text);
}

void DazErerLogger::error(const std::string& text) { write(kError, text); }
void DazErerLogger::warn(const std::string& text) { write(kWarn, text); }
void DazErerLogger::info(const std::string& text) { write(kInfo, text); }
void DazErerLogger::verbose(const std::string& text) { write(kVerbose, text); }

}  // namespace dazererkit
