// The refresh of everything the screens show, on every activation and chat
// start, and the launch check of the server's version.

#include "QVLogging/Logger.h"
#include "QVLogging/VersionCompare.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Service/QVServiceManager/ServiceContacts.h"
#include "platform/NotificationCenter.h"

namespace app {

void QVServiceManager::refreshAllUserDataFromServer(bool force, std::function<void()> completion,
                                                    std::optional<std::chrono::system_clock::time_point> answeredSince) {
    if (!completion) completion = [] {};
    if (env_.refreshAllUserData) {
        env_.refreshAllUserData(force, std::move(completion));
        return;
    }
    refreshUserData(force, kAllRefreshSteps, std::move(completion), answeredSince);
}

void QVServiceManager::refreshUserData(bool force, RefreshSteps steps, std::function<void()> completion,
                                       std::optional<std::chrono::system_clock::time_point> answeredSince) {
    // Each step starts when the one before has answered; no failure stops
    // the chain, a step not asked for passes straight on, and a gone
    // service object ends it with the completion.
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    if (!answeredSince) answeredSince = listLoadContext().currentTime();
    auto pushTokens = [weakSelf, done, steps] {
        auto self = weakSelf.lock();
        if (!self || !includes(steps, RefreshStep::pushTokens)) return (*done)();
        self->dndPushPanager().registerCurrentAppPushTokenConsideringDNDAndEnabledChat(
            0.5, [weakSelf, done](std::optional<framework::DNDPushManagerError>) {
                if (auto self = weakSelf.lock()) self->log().info("Did Refresh All Data with Default Cache Interval");
                (*done)();
            });
    };
    auto timelines = [weakSelf, done, pushTokens, steps, answeredSince] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        if (!includes(steps, RefreshStep::timelines)) return pushTokens();
        self->timelines().loadCallsAndVoicemailsAndGenerateTimelines(
            ServiceTimelines::TimelineLoadOptions::calls | ServiceTimelines::TimelineLoadOptions::voicemails |
                ServiceTimelines::TimelineLoadOptions::conversations,
            pushTokens, answeredSince);
    };
    auto settings = [weakSelf, done, timelines, steps] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        if (!includes(steps, RefreshStep::settings)) return timelines();
        self->settingsManager()->syncSettings(timelines);
    };
    auto speedDial = [weakSelf, done, settings, force, steps] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        if (!includes(steps, RefreshStep::speedDial)) return settings();
        self->kurzwahlManager().loadKurzwahlListe(force, [settings](ListLoadResult<framework::Kurzwahl>) { settings(); });
    };
    auto favorites = [weakSelf, done, speedDial, force, steps] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        if (!includes(steps, RefreshStep::favourites)) return speedDial();
        self->contacts().loadFavoriten(force, [speedDial](ListLoadResult<framework::VelistoFavorit>) { speedDial(); });
    };
    env_.background([weakSelf, done, favorites, force, steps] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        if (steps == kAllRefreshSteps) self->log().info("will Refresh All Data with Default Cache Interval");
        if (!includes(steps, RefreshStep::participants)) return favorites();
        self->loadParticipants(force, [favorites](ListLoadResult<framework::Participant>) { favorites(); });
    });
}

void QVServiceManager::checkServerVersion(
    const velisto::Result<std::string, framework::QVServiceManagerError>& version) {
    if (!version) return;
    if (!qvlogging::versionSuppored(version.value(), kMinimumServerVersion)) {
        env_.notificationCenter->post(kUnsupportedServerVersionNotification);
    }
}

}  // namespace app
