#pragma once
// Opening the operating system's own settings at the page of a missing
// permission. The pages are named by the system-preferences links as they
// are published; a Linux desktop has no handler for them, so the opener
// answers "false" and the log says so. The caller is never told.
//
// Threads: `openAppSettings(target)` may be called from any thread and
// queues the opening on the main queue; `SystemSettingsOpener::open` runs
// on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "QVLogging/Logger.h"

namespace app {

enum class SystemPreferenceTarget { notification, general, microphone, contacts };

// The link of a page, exactly as published.
std::string_view systemPreferenceURL(SystemPreferenceTarget target);

class SystemSettingsOpener {
public:
    struct Environment {
        std::function<void(std::function<void()>)> mainQueue;
        // Whether a text forms a link; opening it (false: nothing opened it).
        std::function<bool(const std::string& text)> isURL;
        std::function<bool(const std::string& url)> open;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    explicit SystemSettingsOpener(Environment environment);
    // Any thread: queues `open` on the main queue.
    void openAppSettings(SystemPreferenceTarget target);
    // Main thread.
    void open(SystemPreferenceTarget target);

private:
    Environment env_;
};

// The program's: Qt's link opener, the main queue, the shared logger.
void openAppSettings(SystemPreferenceTarget target);

}  // namespace app
