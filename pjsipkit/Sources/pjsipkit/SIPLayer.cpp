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

void SIPLayer::join(const std::shared_ptr<SIPAccountManager>& accounts, const std::shared_ptr<SIPCallManager>& calls) {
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
    accounts->setHooks(std::move(hooks));
    calls->setMediaHooks(hooksOn(media));
}

CallMediaHooks SIPLayer::mediaHooks(const std::shared_ptr<SIPCallManager>& calls) {
    return hooksOn(mediaManagersFor(calls));
}

void SIPLayer::initiateInstances(SIPLayerDelegates delegates, StartCompletion completion) {
    auto accounts = SIPAccountManager::shared();
    auto calls = SIPCallManager::shared();
    join(accounts, calls);
    calls->setDelegate(std::move(delegates.call));
    accounts->setDelegate(std::move(delegates.accountManager));
    SIPRuntimeManager::initiateInstances(SIPRuntimeManager::Services{nullptr, accounts, calls, nullptr},
                                         std::move(delegates.runtime), std::move(delegates.transport),
                                         std::move(completion));
}

}  // namespace sip
