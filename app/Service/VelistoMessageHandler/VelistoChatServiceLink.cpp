/*
 * Carries requests from the service object, the logout and call control to the chat service, and
 * builds the environment through which the chat service calls back. Forwarded calls find their
 * target through chat(), which gives the handler passed in or else the shared one. In the other
 * direction, environmentFor() packs functions that ask for the service object only when they run.
 * The registered service object is held weakly under a mutex, and calls on it are made after the
 * lock is released. The free functions at the end work on the shared chat service; the two for
 * termination check first that it exists.
 */
#include "app/Service/VelistoMessageHandler/VelistoChatServiceLink.h"

#include <QVLogging/Logger.h>
#include <QVLogging/LoggerProvider.h>

#include "app/Service/VelistoMessageHandler/ProcessChatService.h"

#include "DazErerKit/PEPState.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceChatStartup.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"

namespace app {

namespace {

// Hands the repository's state changes to the service object while it lives.
class ServiceManagerRepositoryDelegate final : public dazererkit::AppRepositoryDelegate {
public:
    explicit ServiceManagerRepositoryDelegate(std::weak_ptr<QVServiceManager> manager) : manager_(std::move(manager)) {}
    void appRepositoryDidChangeState(dazererkit::AppRepositoryState state) override {
        // The strong reference keeps the service object alive for the length of the call; once the
        // object is gone, a state change is dropped.
        if (auto manager = manager_.lock()) manager->chatStartup().appRepositoryDidChangeState(state);
    }

private:
    // Weak, because the link owns this adapter: a strong reference here would let the link keep
    // the service object alive.
    std::weak_ptr<QVServiceManager> manager_;
};

}  // namespace

VelistoChatServiceLink::VelistoChatServiceLink(std::shared_ptr<VelistoMessageHandler> chat) : chat_(std::move(chat)) {}

std::shared_ptr<VelistoMessageHandler> VelistoChatServiceLink::chat() const {
    return chat_ ? chat_ : VelistoMessageHandler::shared();
}

void VelistoChatServiceLink::registerRepositoryDelegate(std::weak_ptr<QVServiceManager> delegate) {
    auto adapter = std::make_shared<ServiceManagerRepositoryDelegate>(delegate);
    {
        // The lock covers the two members only. The repository is updated after it is released, so
        // a state change that leads back into this link can take mutex_, which is not recursive.
        std::lock_guard lock(mutex_);
        serviceManager_ = delegate;
        repositoryDelegate_ = adapter;  // the repository holds its delegate weakly
    }
    chat()->appRepository()->update(adapter);
}

void VelistoChatServiceLink::updateChatLocalization(std::function<void()> completion) {
    // Calling an empty std::function throws, so a no-op takes its place and both paths below can
    // use it unchecked.
    if (!completion) completion = [] {};
    std::shared_ptr<QVServiceManager> manager;
    {
        std::lock_guard lock(mutex_);
        // The strong copy outlives the lock, so the service object can be called with mutex_ free.
        manager = serviceManager_.lock();
    }
    // The cache initialisation hands the texts over first, then starts the chat.
    if (manager) {
        manager->chatStartup().initializeCacheAndStartupIM(std::move(completion));
        // The completion has been moved away and now belongs to the start-up; going on would call
        // a moved-from function.
        return;
    }
    // Without a service object only the four texts are handed over: no chat is started, and the
    // completion runs before this method returns.
    dazererkit::DazErerLocalization::update(framework::L10n::imStatusOnline(), framework::L10n::imStatusAway(),
                                            framework::L10n::imStatusDnd(), framework::L10n::unknown());
    completion();
}

void VelistoChatServiceLink::resetCachedLists() {
    std::shared_ptr<QVServiceManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = serviceManager_.lock();
    }
    if (manager) manager->resetCachedLists();
}

void VelistoChatServiceLink::shutdownIM() { chat()->shutdownIM(); }

void VelistoChatServiceLink::shutdownImAndRemove(const std::optional<std::string>& user, bool removeMessages) {
    chat()->shutdownImAndRemove(user, removeMessages);
}

void VelistoChatServiceLink::closeStore() { chat()->appRepository()->closeStore(); }

void VelistoChatServiceLink::disconnectClient(double timeoutSeconds, std::function<void()> completion) {
    chat()->disconnectClient(timeoutSeconds, std::move(completion));
}

bool VelistoChatServiceLink::started() { return chat()->started(); }

void VelistoChatServiceLink::updateTargetStateConnected(bool allowStartup) {
    chat()->updateTargetStateConnected(allowStartup);
}

void VelistoChatServiceLink::startIM(bool retry, platform::AppState applicationState, bool allowStartInBackground) {
    chat()->startIM(retry, applicationState, allowStartInBackground);
}

void VelistoChatServiceLink::updatePhoneStatus(dazererkit::PEPPhoneState status,
                                               std::optional<framework::Date> validUntil) {
    std::optional<dazererkit::ChatDate> until;
    // The time comes as fractional seconds since 1970; the cast drops whatever is finer than
    // ChatDate's own tick. A status without an end is passed on as nullopt.
    if (validUntil)
        until = dazererkit::ChatDate(std::chrono::duration_cast<dazererkit::ChatDate::duration>(
            std::chrono::duration<double>(validUntil->timeIntervalSince1970())));
    chat()->engine().updatePhoneStatus(status, until);
}

VelistoMessageHandler::Environment VelistoChatServiceLink::processEnvironment() {
    return environmentFor([] { return QVServiceManager::sharedInstance(); });
}

// Each function that needs the service object keeps its own copy of `manager`, so the environment
// can outlive the caller's. `manager` may return null, and the functions have to cope with that on
// each call.
VelistoMessageHandler::Environment VelistoChatServiceLink::environmentFor(
    std::function<std::shared_ptr<QVServiceManager>()> manager) {
    VelistoMessageHandler::Environment env;
    env.startIM = [manager](bool retry, platform::AppState state, bool allow,
                            VelistoMessageHandler::StartIMCompletion done) {
        auto service = manager();
        if (!service) {
            // The absence is reported as an error instead of being passed over, because a
            // reconnect that falls back to this start-up runs its caller's completion only from
            // `done`.
            if (done) done(std::string("no service object"));
            return;
        }
        service->chatStartup().startIM(retry, state, allow, [done](QVServiceManager::ServiceResult result) {
            if (!done) return;
            // The completion carries just an optional error text: success becomes nullopt, a
            // failure its localized description.
            if (result.ok())
                done(std::nullopt);
            else
                done(result.error().localizedDescription());
        });
    };
    env.initializeCacheAndStartupIM = [manager] {
        if (auto service = manager()) service->chatStartup().initializeCacheAndStartupIM([] {});
    };
    // `next` has to run in either case, since the caller's work continues there; without a service
    // object it runs at once, with nothing reloaded.
    env.reloadAuthInfo = [manager](std::function<void()> next) {
        if (auto service = manager())
            service->reloadAuthInfoThen(std::move(next));
        else
            next();
    };
    env.chatPassword = [manager]() -> std::optional<std::string> {
        auto service = manager();
        auto data = service ? service->environment().keychain->imUserData() : nullptr;
        // No service object and no stored user data give the same answer, nullopt.
        if (!data) return std::nullopt;
        return data->password;
    };
    env.restControllerManager = [manager]() -> std::shared_ptr<velisto::RestControllerManager> {
        auto service = manager();
        return service ? service->restControllerManager() : nullptr;
    };
    env.presenceUpdated = [](const dazererkit::PresenceDataModel& presence) {
        PresenceStateCache::shared().updateWithPresenceData(presence);
    };
    env.resetPresenceCache = [] { PresenceStateCache::shared().reset(); };
    // The presence manager re-reads a user whose presence may have changed,
    // and every user after a connect.
    env.presenceCouldHaveChanged = [](const std::string& user) {
        PEPStateManager::shared().handlePEPStateCouldHaveChanged(user, {});
    };
    env.reloadAllPresenceStates = [] { PEPStateManager::shared().allAppStatesCouldHaveChanged(); };
    env.ownPresenceCheck = [](bool publish) { PEPStateManager::shared().updateOwnPEPStateIfNeeded(publish); };
    // After a start with a new identity the own presence is brought up to
    // date; a server without any own record gets the default status.
    env.refreshOwnPresence = [] { PEPStateManager::shared().updateOwnPEPStateIfNeeded(true); };
    using Keys = std::optional<KurzwahlManager::Keys>;
    // The service object is looked up on subscribing. If there is none, the subscriber gets an
    // empty Cancellable and neither a value nor a completion.
    env.kurzwahlen = platform::Publisher<Keys>(
        [manager](platform::Publisher<Keys>::ValueHandler onValue,
                  platform::Publisher<Keys>::CompletionHandler onFinished) -> platform::Cancellable {
            auto service = manager();
            if (!service) return {};
            return service->kurzwahlManager().lastCachedKurzwahlPublisher().subscribe(std::move(onValue),
                                                                                    std::move(onFinished));
        });
    return env;
}

void updateProcessChatTarget(bool connected) {
    using Target = VelistoMessageHandler::TargetConnectionState;
    // With false, a connect that finds the engine not started still asks for a start-up, but
    // without leave to start in the background.
    VelistoMessageHandler::shared()->update(connected ? Target::connected : Target::disconnected, false, [] {});
}

bool processChatTargetDisconnected() {
    // Compares the wanted state, not the connection itself: it is already true while the engine is
    // still disconnecting.
    return VelistoMessageHandler::shared()->targetConnectionState() ==
           VelistoMessageHandler::TargetConnectionState::disconnected;
}

void logOffProcessChat() {
    if (!VelistoMessageHandler::sharedExists()) return;
    // Goes to the engine directly, because shutdownIM() would follow the log-off with a new
    // start-up.
    auto r = VelistoMessageHandler::shared()->engine().logOffFromChat("", false);
    if (!r) qvlogging::LoggerProvider::shared()->error("error in Shutting down chatlib: " + r.error().description());
}

void closeProcessChatRepository() {
    if (VelistoMessageHandler::sharedExists()) VelistoMessageHandler::shared()->appRepository()->closeStore();
}

}  // namespace app
