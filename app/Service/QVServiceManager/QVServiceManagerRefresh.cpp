// The refresh of everything the screens show, on every activation and chat
// start, and the launch check of the server's version.

#include "QVLogging/Logger.h"
#include "QVLogging/VersionCompare.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "platform/NotificationCenter.h"

namespace app {

void QVServiceManager::refreshAllUserDataFromServer(bool force, std::function<void()> completion) {
    if (!completion) completion = [] {};
    if (env_.refreshAllUserData) {
        env_.refreshAllUserData(force, std::move(completion));
        return;
    }
    // Each step starts when the one before has answered; no failure stops
    // the chain, and a gone service object ends it with the completion.
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    auto pushTokens = [weakSelf, done] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        self->dndPushPanager().registerCurrentAppPushTokenConsideringDNDAndEnabledChat(
            0.5, [weakSelf, done](std::optional<framework::DNDPushManagerError>) {
                if (auto self = weakSelf.lock()) self->log().info("Did Refresh All Data with Default Cache Interval");
                (*done)();
            });
    };
    auto timelines = [weakSelf, done, pushTokens] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        self->loadCallsAndVoicemailsAndGenerateTimelines(
            TimelineLoadOptions::calls | TimelineLoadOptions::voicemails | TimelineLoadOptions::conversations,
            pushTokens);
    };
    auto settings = [weakSelf, done, timelines] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        self->settingsManager()->syncSettings(timelines);
    };
    auto speedDial = [weakSelf, done, settings, force] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        self->kurzwahlManager().loadKurzwahlListe(force, [settings](ListLoadResult<framework::Kurzwahl>) { settings(); });
    };
    auto favorites = [weakSelf, done, speedDial, force] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        self->loadFavoriten(force, [speedDial](ListLoadResult<framework::VelistoFavorit>) { speedDial(); });
    };
    env_.background([weakSelf, done, favorites, force] {
        auto self = weakSelf.lock();
        if (!self) return (*done)();
        self->log().info("will Refresh All Data with Default Cache Interval");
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
