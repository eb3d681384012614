#pragma once
// The desktop's badge: the count goes out as the launcher-entry signal
// ("com.canonical.Unity.LauncherEntry" Update with "count" and
// "count-visible") on the session bus, which docks and panels show on the
// application's icon. The quick actions are handed to the shell, which
// offers them as actions of the desktop entry.
//
// Threads: any; a bus that cannot be reached within the timeout is logged
// once per failure and the badge is skipped.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Service/BadgeManager.h"

namespace qvlogging {
class Logger;
}

namespace app {

class LauncherEntryBadgeSink final : public BadgeSink {
public:
    struct Options {
        // The bus address; empty: the session bus.
        std::string busAddress;
        // "application://<desktopFileName>" names the entry.
        std::string desktopFileName = "calvoria.desktop";
        std::function<void(const std::vector<QuickAction>&)> quickActionsHandler;
        std::shared_ptr<qvlogging::Logger> logger;
        // How long the bus's handshake may hold the caller.
        std::chrono::milliseconds timeout{3000};
    };
    explicit LauncherEntryBadgeSink(Options options);
    ~LauncherEntryBadgeSink() override;

    void setBadgeCount(std::int64_t count) override;
    void setQuickActions(const std::vector<QuickAction>& actions) override;

private:
    struct Bus;
    Options options_;
    std::mutex mutex_;
    std::unique_ptr<Bus> bus_;
};

}  // namespace app
