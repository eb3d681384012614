#include <pjsipkit/SIPLayer.h>

#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/calls/SIPCallManager.h>
#include <pjsipkit/media/AudioSessionManager.h>
#include <pjsipkit/media/SIPCodecManager.h>
#include <pjsipkit/media/SIPToneManager.h>
#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <platform/DefaultsSuite.h>

namespace sip {

namespace {

CallAccount callAccountOf(const Account& account) {
    const std::string server = account.serverURL().value_or("");
    return CallAccount{account.pjsuaAccountId(), server, account.transportType() == TransportType::TLS,
                       account.username().value_or("") + "@" + server, account.hasRegistration(),
                       account.status()};
}

}  // namespace

std::vector<CallAccount> AccountManagerCallDirectory::allAccounts() const {
    std::vector<CallAccount> out;
    if (auto accounts = accounts_.lock()) {
        for (const auto& account : accounts->allAccounts()) {
            if (account) out.push_back(callAccountOf(*account));
        }
    }
    return out;
}

std::optional<CallAccount> AccountManagerCallDirectory::defaultAccount() const {
    auto accounts = accounts_.lock();
    auto account = accounts ? accounts->defaultAccountNow() : nullptr;
    if (!account) return std::nullopt;
    return callAccountOf(*account);
}

namespace {

// The tone, audio-session and codec managers the call handling uses: the
// shared ones for the shared call manager (they work on the shared engine),
// managers of their own on the engine of any other call manager.
struct MediaManagers {
    std::shared_ptr<SIPToneManager> tones;
    std::shared_ptr<AudioSessionManager> audio;
    std::shared_ptr<SIPCodecManager> codecs;
    std::function<SIPStack*()> stack;
};

MediaManagers mediaManagersFor(const std::shared_ptr<SIPCallManager>& calls) {
    if (calls == SIPCallManager::shared()) {
        return MediaManagers{SIPToneManager::shared(), AudioSessionManager::shared(), SIPCodecManager::shared(), [] {
                                 auto agent = SIPUserAgent::shared();
                                 return agent ? agent->stack() : nullptr;
                             }};
    }
    auto stack = calls->stackSource();
    auto whenRunning = [](std::function<void()> work) {
        SIPRuntimeManager::onWorkerThreadWhenRunning([work = std::move(work)](Result<void>) { work(); });
    };
    auto tones = std::make_shared<SIPToneManager>(SIPToneManager::Environment{
        [stack](int index) {
            if (SIPStack* engine = stack()) engine->playTone(index);
        },
        [stack](int index) {
            if (SIPStack* engine = stack()) engine->stopTone(index);
        },
        [](std::function<void()> work) { SIPDispatch::shared().onWorkerThread(std::move(work)); },
        [](double seconds, std::function<void()> work) {
            if (seconds > 0) return Dispatch::sleepForBackground(seconds, std::move(work));
            Dispatch::background(std::move(work));
        }});
    std::weak_ptr<SIPCallManager> weakCalls = calls;
    auto audio = AudioSessionManager::create(AudioEnvironment{
        stack, [](std::function<void()> work) { SIPDispatch::async(std::move(work)); }, whenRunning,
        [weakCalls] {
            auto manager = weakCalls.lock();
            return manager && !manager->cachedCallList().empty();
        },
        makeEngineAudioSessionPort(stack), platform::DefaultsSuite::standard()});
    auto codecs = SIPCodecManager::create(SIPCodecManager::Environment{
        stack, whenRunning,
        [](double seconds, std::function<void()> work) { Dispatch::sleepForMain(seconds, std::move(work)); }});
    return MediaManagers{tones, audio, codecs, stack};
}

CallMediaHooks hooksOn(const MediaManagers& media) {
    CallMediaHooks hooks;
    auto tones = media.tones;
    auto audio = media.audio;
    hooks.playBusyTone = [tones] { tones->playBusyTone(); };
    hooks.resetVolumesForCurrentRoute = [audio] { audio->resetVolumesForCurrentRoute(); };
    hooks.startAudio = [audio] { audio->startAudio(); };
    hooks.deactivateAudioSessionAfterCall = [audio] { audio->deactivateAudioSession(); };
    hooks.stopAudio = [audio] { audio->stoppjAudio(); };
    hooks.setupAudioSession = [audio] { audio->setupAudioSession(); };
    hooks.startAudioIfNeeded = [audio](const char* function) { audio->startAudioIfNeeded(function, __FILE__, __LINE__); };
    hooks.activateAudioSession = [audio] { audio->activateAudioSession(); };
    hooks.updateTone = [tones](const std::vector<std::shared_ptr<Call>>& calls) { tones->updateTone(calls); };
    // Route changes come from the engine's device notices.
    std::weak_ptr<AudioSessionManager> weakAudio = audio;
    SIPRuntimeManager::onWorkerThreadWhenRunning([stack = media.stack, weakAudio](Result<void> running) {
        SIPStack* engine = running ? stack() : nullptr;
        if (!engine) return;
        engine->setAudioDevicesChanged([weakAudio](int reason) {
            Dispatch::main([weakAudio, reason] {
                if (auto manager = weakAudio.lock()) manager->handleRouteChange(static_cast<std::uint64_t>(reason));
            });
        });
    });
    return hooks;
}

}  // namespace

void SIPLayer::join(const std::shared_ptr<SIPAccountManager>& accounts, const std::shared_ptr<SIPCallManager>& calls,
                    const std::shared_ptr<SIPSubscriptionManager>& subscriptions,
                    const std::shared_ptr<SIPPushManager>& push) {
    calls->setAccountDirectory(std::make_shared<AccountManagerCallDirectory>(accounts));
    // Weak both ways: neither manager keeps the other alive.
    std::weak_ptr<SIPCallManager> weakCalls = calls;
    SIPAccountManager::Hooks hooks;
    hooks.isOneCallActive = [weakCalls] {
        auto manager = weakCalls.lock();
        return manager && manager->isOneCallActive();
    };
    hooks.reinviteActiveCalls = [weakCalls](std::function<void(Result<int>)> completion) {
        if (auto manager = weakCalls.lock()) return manager->reinviteActiveCalls(std::move(completion));
        completion(Result<int>::success(0));
    };
    const MediaManagers media = mediaManagersFor(calls);
    hooks.reapplyCodecPriorities = [codecs = media.codecs] { codecs->applyPriorities(); };
    CallMediaHooks mediaHooks = hooksOn(media);
    if (subscriptions) {
        std::weak_ptr<SIPSubscriptionManager> weakSubscriptions = subscriptions;
        hooks.markSubscriptionsForForceRefresh = [weakSubscriptions] {
            if (auto manager = weakSubscriptions.lock()) manager->markSubscriptionsForForceRefresh();
        };
        hooks.refreshSubscriptionsAfterRegisterInForground = [weakSubscriptions] {
            if (auto manager = weakSubscriptions.lock()) manager->refreshSubscriptionsAfterRegisterInForground();
        };
    }
    if (push) {
        std::weak_ptr<SIPPushManager> weakPush = push;
        hooks.lastPushDate = [weakPush]() -> std::optional<platform::Clock::time_point> {
            auto manager = weakPush.lock();
            return manager ? manager->lastPushDate() : std::nullopt;
        };
        hooks.prepareSIPForInactivity = [weakPush] {
            if (auto manager = weakPush.lock()) manager->prepareSIPForInactivty(SIPPushManager::InactivityReason::background);
        };
        mediaHooks.deactivateAudioSessionAfterCall = [weakPush] {
            if (auto manager = weakPush.lock()) manager->deactivateAudioSessionAfterCall();
        };
        mediaHooks.afterExternalCall = [weakPush] {
            if (auto manager = weakPush.lock()) {
                manager->prepareSIPForInactivty(SIPPushManager::InactivityReason::afterExternalCall);
            }
        };
    }
    accounts->setHooks(std::move(hooks));
    calls->setMediaHooks(std::move(mediaHooks));
}

CallMediaHooks SIPLayer::mediaHooks(const std::shared_ptr<SIPCallManager>& calls) {
    return hooksOn(mediaManagersFor(calls));
}

SIPPushManager::Environment SIPLayer::pushEnvironment(std::weak_ptr<SIPAccountManager> accounts,
                                                      std::weak_ptr<SIPCallManager> calls,
                                                      std::weak_ptr<SIPSubscriptionManager> subscriptions) {
    SIPPushManager::Environment environment;
    environment.applicationState = [accounts] {
        auto manager = accounts.lock();
        return manager ? manager->applicationState() : SIPAccountManager::AppState::inactive;
    };
    environment.allAccounts = [accounts] {
        auto manager = accounts.lock();
        return manager ? manager->allAccounts() : std::vector<std::shared_ptr<Account>>{};
    };
    environment.isOneExternalCallRegistered = [calls] {
        auto manager = calls.lock();
        return manager && manager->isOneExternalCallRegistered();
    };
    environment.countActiveCalls = [calls](std::function<void(std::size_t)> completion) {
        SIPRuntimeManager::onWorkerThreadWhenRunning([calls, completion](Result<void> running) {
            auto manager = calls.lock();
            if (!running || !manager) return;
            manager->listAllActiveCalls([completion](SIPCallManager::CallList list) { completion(list.size()); });
        });
    };
    environment.countAllCalls = [calls]() -> std::size_t {
        auto manager = calls.lock();
        return manager ? manager->internal_listAllCalls().size() : 0;
    };
    environment.deregister = [accounts](const std::shared_ptr<Account>& account, SIPPushManager::Completion completion) {
        if (auto manager = accounts.lock()) manager->deregister(account, std::move(completion));
        else completion(Result<void>::failure(SIPError::Code::missingAccount));
    };
    environment.unsubscribeAll = [subscriptions](std::function<void()> completion) {
        if (auto manager = subscriptions.lock()) manager->unsubscribeAll(std::nullopt, std::move(completion));
        else completion();
    };
    environment.deactivateAudioSession = [] { AudioSessionManager::shared()->deactivateAudioSession(); };
    environment.isMuted = [] { return AudioSessionManager::shared()->mute(); };
    environment.unmute = [] { AudioSessionManager::shared()->setMute(false); };
    environment.resetTransports = [] {
        auto registry = SIPServiceManager::shared();
        if (registry && registry->transportManager()) registry->transportManager()->resetAll();
    };
    return environment;
}

SIPSubscriptionManager::Environment SIPLayer::subscriptionEnvironment(std::weak_ptr<SIPAccountManager> accounts,
                                                                      std::weak_ptr<SIPCallManager> calls,
                                                                      std::function<SIPStack*()> stack) {
    SIPSubscriptionManager::Environment environment;
    environment.stack = std::move(stack);
    environment.defaultAccount = [accounts]() -> std::shared_ptr<Account> {
        auto manager = accounts.lock();
        return manager ? manager->defaultAccountNow() : nullptr;
    };
    environment.applicationState = [accounts] {
        auto manager = accounts.lock();
        return manager ? manager->applicationState() : SIPAccountManager::AppState::inactive;
    };
    environment.generateUri = [calls](const Account& account, const std::string& number) {
        auto manager = calls.lock();
        if (!manager) return Result<std::string>::failure(SIPError::Code::missingAccount);
        return manager->generateUri(callAccountOf(account), number);
    };
    return environment;
}

void SIPLayer::initiateInstances(SIPLayerDelegates delegates, StartCompletion completion) {
    auto accounts = SIPAccountManager::shared();
    auto calls = SIPCallManager::shared();
    auto subscriptions = SIPSubscriptionManager::shared();
    auto push = SIPPushManager::shared();
    join(accounts, calls, subscriptions, push);
    push->setDelegate(std::move(delegates.push));
    calls->setDelegate(std::move(delegates.call));
    accounts->setDelegate(std::move(delegates.accountManager));
    subscriptions->setDelegate(std::move(delegates.subscription));
    SIPRuntimeManager::initiateInstances(SIPRuntimeManager::Services{push, accounts, calls, subscriptions},
                                         std::move(delegates.runtime), std::move(delegates.transport),
                                         std::move(completion));
}

}  // namespace sip
