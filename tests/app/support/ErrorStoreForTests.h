#pragma once
// An error-state store of a test's own over the fixture's settings, logger
// and notification centre, recording no usage events.

#include <memory>

#include "app/Models/AppErrorStateStore.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/NotificationCenter.h"

namespace apptest {

inline std::unique_ptr<app::AppErrorStateStore> makeErrorStore(std::shared_ptr<framework::SharedDefaults> settings,
                                                               std::shared_ptr<qvlogging::Logger> logger,
                                                               platform::NotificationCenter& center) {
    app::AppErrorStateStore::Options options;
    options.settings = std::move(settings);
    options.logger = std::move(logger);
    options.notificationCenter = &center;
    options.trackEvent = [](const std::string&) {};
    return std::make_unique<app::AppErrorStateStore>(options);
}

}  // namespace apptest
