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
    hooks.reapplyCodecPriorities = [] { SIPCodecManager::shared()->applyPriorities(); };
    accounts->setHooks(std::move(hooks));
    calls->setMediaHooks(mediaHooks());
}

CallMediaHooks SIPLayer::mediaHooks() {
    CallMediaHooks media;
    media.playBusyTone = [] { SIPToneManager::shared()->playBusyTone(); };
    media.resetVolumesForCurrentRoute = [] { AudioSessionManager::shared()->resetVolumesForCurrentRoute(); };
    media.startAudio = [] { AudioSessionManager::shared()->startAudio(); };
    media.deactivateAudioSessionAfterCall = [] { AudioSessionManager::shared()->deactivateAudioSession(); };
    media.stopAudio = [] { AudioSessionManager::shared()->stoppjAudio(); };
    media.setupAudioSession = [] { AudioSessionManager::shared()->setupAudioSession(); };
    media.startAudioIfNeeded = [](const char* function) {
        AudioSessionManager::shared()->startAudioIfNeeded(function, __FILE__, __LINE__);
    };
    media.activateAudioSession = [] { AudioSessionManager::shared()->activateAudioSession(); };
    media.updateTone = [](const std::vector<std::shared_ptr<Call>>& calls) { SIPToneManager::shared()->updateTone(calls); };
    // Route changes come from the engine's device notices.
    SIPRuntimeManager::onWorkerThreadWhenRunning([](Result<void> running) {
        auto agent = running ? SIPUserAgent::shared() : nullptr;
        if (SIPStack* stack = agent ? agent->stack() : nullptr) {
            stack->setAudioDevicesChanged([](int reason) {
                Dispatch::main([reason] { AudioSessionManager::shared()->handleRouteChange(static_cast<std::uint64_t>(reason)); });
            });
        }
    });
    return media;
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
