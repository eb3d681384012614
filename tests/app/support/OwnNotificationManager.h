#pragma once
// The process's notification manager made over a test's own environment
// while the object lives, and the one before it (or none) back afterwards.
// The process makes its manager once, with the environment of whoever asks
// first: without this, a test's environment would be ignored after another
// test asked first, and its stand-ins would serve every test after it.

#include <memory>
#include <utility>

#include "app/Service/UserNotification/QVRUserNotificationManager.h"

namespace apptest {

class OwnNotificationManager {
public:
    explicit OwnNotificationManager(app::QVRUserNotificationManager::Environment environment)
        : previous_(app::QVRUserNotificationManager::existing()),
          manager_(std::make_shared<app::QVRUserNotificationManager>(std::move(environment))) {
        app::QVRUserNotificationManager::setShared(manager_);
    }
    ~OwnNotificationManager() { app::QVRUserNotificationManager::setShared(std::move(previous_)); }
    OwnNotificationManager(const OwnNotificationManager&) = delete;
    OwnNotificationManager& operator=(const OwnNotificationManager&) = delete;

    app::QVRUserNotificationManager* operator->() const { return manager_.get(); }

private:
    std::shared_ptr<app::QVRUserNotificationManager> previous_;
    std::shared_ptr<app::QVRUserNotificationManager> manager_;
};

}  // namespace apptest
