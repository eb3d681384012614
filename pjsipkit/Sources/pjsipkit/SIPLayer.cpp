/*
 * Wires the account manager and the call manager together and starts the runtime with them. Calls
 * see accounts through a directory that builds its answers on request, while accounts reach calls
 * through hooks; initiateInstances sets up both links and the managers' delegates before it hands
 * the managers to the runtime.
 */
#include <pjsipkit/SIPLayer.h>

#include <pjsipkit/DesktopPushManager.h>

#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/calls/SIPCallManager.h>

namespace sip {

namespace {

// Missing parts become empty text, not a failure: user 100 without a server gives "100@". The id,
// registration and status are those read at this moment.
CallAccount callAccountOf(const Account& account) {
    const std::string server = account.serverURL().value_or("");
    return CallAccount{account.pjsuaAccountId(), server, account.transportType() == TransportType::TLS,
                       account.username().value_or("") + "@" + server, account.hasRegistration(),
                       account.status()};
}

}  // namespace

std::vector<CallAccount> AccountManagerCallDirectory::allAccounts() const {
    std::vector<CallAccount> out;
    // An account manager that is gone reads as having no accounts.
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
        // A call manager that is gone counts as no active call.
        auto manager = weakCalls.lock();
        return manager && manager->isOneCallActive();
    };
    hooks.reinviteActiveCalls = [weakCalls](std::function<void(Result<int>)> completion) {
        if (auto manager = weakCalls.lock()) return manager->reinviteActiveCalls(std::move(completion));
        // With the call manager gone, the completion is still called, with a success of 0, so the
        // caller is not left waiting.
        completion(Result<int>::success(0));
    };
    accounts->setHooks(std::move(hooks));
}

void SIPLayer::initiateInstances(SIPLayerDelegates delegates, StartCompletion completion) {
    auto accounts = SIPAccountManager::shared();
    auto calls = SIPCallManager::shared();
    join(accounts, calls);
    calls->setDelegate(std::move(delegates.call));
    accounts->setDelegate(std::move(delegates.accountManager));
    // The push manager carries the transport reset that the account manager
    // asks for after a network change or a registration time-out.
    SIPRuntimeManager::initiateInstances(
        SIPRuntimeManager::Services{std::make_shared<DesktopPushManager>(), accounts, calls, nullptr},
        std::move(delegates.runtime), std::move(delegates.transport), std::move(completion));
}

}  // namespace sip
