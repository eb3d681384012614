/*
 * Keeps one process-wide service set behind a mutex; a caller gets its own shared pointer, so a
 * set replaced by a later install lives on until its last user lets go.
 */
#include "app/Models/PersonalTimeline/PersonalTimelineServices.h"

#include <mutex>

namespace app {


namespace {
std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<PersonalTimelineServices>& installedServices() {
    static std::shared_ptr<PersonalTimelineServices> services = std::make_shared<PersonalTimelineServices>();
    return services;
}
}  // namespace

std::shared_ptr<PersonalTimelineServices> PersonalTimelineServices::current() {
    std::lock_guard lock(servicesMutex());
    return installedServices();
}

void PersonalTimelineServices::install(std::shared_ptr<PersonalTimelineServices> services) {
    std::lock_guard lock(servicesMutex());
    // Null installs a fresh idle set, so current() never returns null.
    installedServices() = services ? std::move(services) : std::make_shared<PersonalTimelineServices>();
}

}  // namespace app
