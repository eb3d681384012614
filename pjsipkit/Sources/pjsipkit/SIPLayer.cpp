#include <pjsipkit/SIPLayer.h>

#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/calls/SIPCallManager.h>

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
        CallMediaHooks media;
        media.deactivateAudioSessionAfterCall = [weakPush] {
            if (auto manager = weakPush.lock()) manager->deactivateAudioSessionAfterCall();
        };
        media.afterExternalCall = [weakPush] {
            if (auto manager = weakPush.lock()) {
                manager->prepareSIPForInactivty(SIPPushManager::InactivityReason::afterExternalCall);
            }
        };
        calls->setMediaHooks(std::move(media));
    }
    accounts->setHooks(std::move(hooks));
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
