#include <pjsipkit/accounts/SIPAccountManager.h>

#include "AccountsLog.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStack.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/accounts/SIPAccountManagerDelegate.h>

#include <platform/AppLifecycle.h>
#include <platform/MainQueue.h>

#include <chrono>

namespace sip {

using namespace accountslog;

const char* SIPAccountManager::text(AppState state) {
    switch (state) {
        case AppState::inactive: return "AppState: inactive";
        case AppState::background: return "AppState: background";
        case AppState::active: return "AppState: active";
    }
    return "AppState: inactive";
}

SIPAccountManager::AppState SIPAccountManager::sipAppState(platform::AppState state) {
    switch (state) {
        case platform::AppState::active: return AppState::active;
        case platform::AppState::inactive: return AppState::inactive;
        case platform::AppState::background: return AppState::background;
        case platform::AppState::foreground: return AppState::inactive;
    }
    severe("Unkown app state: " + std::to_string(static_cast<int>(state)), "sipAppState");
    return AppState::inactive;
}

std::shared_ptr<SIPAccountManager> SIPAccountManager::shared() {
    static std::shared_ptr<SIPAccountManager> instance = create(Options{});
    return instance;
}

std::shared_ptr<SIPAccountManager> SIPAccountManager::create(Options options) {
    const bool follow = options.followLifecycle;
    std::shared_ptr<SIPAccountManager> manager(new SIPAccountManager(std::move(options)));
    if (follow) manager->followLifecycle();
    return manager;
}

SIPAccountManager::SIPAccountManager(Options options) : options_(std::move(options)) {}

void SIPAccountManager::setHooks(Hooks hooks) {
    std::lock_guard lock(hooksMutex_);
    options_.hooks = std::move(hooks);
}

SIPAccountManager::Hooks SIPAccountManager::hooks() const {
    std::lock_guard lock(hooksMutex_);
    return options_.hooks;
}

SIPAccountManager::~SIPAccountManager() { lifecycleSubscription_.cancel(); }

void SIPAccountManager::followLifecycle() {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    platform::AppLifecycle* bus = options_.lifecycle ? options_.lifecycle : &platform::AppLifecycle::shared();
    // Every change (and the state at subscription) sets the state anew on
    // the main queue, read from the bus at that moment.
    platform::MainQueue::async([weak, bus] {
        auto self = weak.lock();
        if (!self) return;
        self->lifecycleSubscription_ = bus->publisher().subscribe([weak, bus](platform::AppState) {
            platform::MainQueue::async([weak, bus] {
                if (auto manager = weak.lock()) manager->setApplicationState(sipAppState(bus->current()));
            });
        });
    });
}

SIPStack* SIPAccountManager::stack() const {
    if (options_.stack) return options_.stack();
    auto agent = SIPUserAgent::shared();
    return agent ? agent->stack() : nullptr;
}

void SIPAccountManager::onWorker(std::function<void()> work) {
    // Always queued: work handed over from inside an engine callback must not
    // re-enter the engine there.
    if (SIPDispatch::shared().isWorkerThread()) SIPDispatch::async(std::move(work));
    else SIPDispatch::shared().onWorkerThread(std::move(work));
}

std::shared_ptr<SIPAccountManagerDelegate> SIPAccountManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SIPAccountManager::setDelegate(std::weak_ptr<SIPAccountManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

SIPAccountManager::AppState SIPAccountManager::applicationState() const {
    std::lock_guard lock(mutex_);
    return applicationState_;
}

void SIPAccountManager::setApplicationState(AppState state) {
    {
        std::lock_guard lock(mutex_);
        applicationState_ = state;
    }
    info(text(state), "applicationState");
    if (state == AppState::active) onForeground();
    else if (state == AppState::background) onBackground();
}

void SIPAccountManager::onForeground() {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    onWorker([weak] {
        auto self = weak.lock();
        if (!self || !SIPSettings::shared().autoRegisterOnForeground()) return;
        for (const auto& account : self->allAccounts()) {
            info("Will Register account\u00A0after entering foreground", "_onApplicationWillEnterForeGroundNotification()");
            self->addRegisterTask(account, nullptr);
        }
    });
}

void SIPAccountManager::onBackground() {
    info("onApplicationDidEnterBackgroundNotification", "_onApplicationDidEnterBackgroundNotification()");
    platform::AppLifecycle* bus = options_.lifecycle ? options_.lifecycle : &platform::AppLifecycle::shared();
    platform::MainQueue::async([bus] {
        info(std::string("Appliation State: ") + text(sipAppState(bus->current())),
             "_onApplicationDidEnterBackgroundNotification()");
    });
    if (auto hook = hooks().prepareSIPForInactivity) hook();
}

SIPAccountManager::DeregistrationRule SIPAccountManager::acountDeregistrationRule(const Account& account) const {
    RuleFunction rule;
    {
        std::lock_guard lock(mutex_);
        rule = rule_;
    }
    return rule ? rule(account) : defaultDeregistrationRule();
}

void SIPAccountManager::setAcountDeregistrationRule(RuleFunction rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
}

SIPAccountManager::DeregistrationRule SIPAccountManager::defaultDeregistrationRule() const {
    const AppState state = applicationState();
    const Hooks current = hooks();
    const bool callActive = current.isOneCallActive && current.isOneCallActive();
    const auto pushDate = current.lastPushDate ? current.lastPushDate() : std::nullopt;
    bool recentPush = false;
    if (pushDate) {
        const double secondsFromNow =
            std::chrono::duration<double>(*pushDate - platform::MainQueue::clock()->now()).count();
        recentPush = secondsFromNow > -5.0;
    }
    const bool background = state == AppState::background;
    info(std::string("Application State: ") + text(state), "acountDeregistrationRule");
    info(std::string("acountDeregistrationRule: background ") + yesNo(background) + " noCallActive: " +
             yesNo(!callActive) + " push: " + yesNo(recentPush),
         "acountDeregistrationRule");
    if (background && !callActive && !recentPush) {
        info("acountDeregistrationRule: account should not be registered", "acountDeregistrationRule");
        return DeregistrationRule::shouldNotBeRegistered;
    }
    return DeregistrationRule::shouldBeRegistered;
}

std::vector<SIPAccountManager::AccountPtr> SIPAccountManager::allAccounts() const {
    std::lock_guard lock(mutex_);
    return allAccounts_;
}

double SIPAccountManager::accountTimeout() const {
    std::lock_guard lock(mutex_);
    return accountTimeout_;
}

void SIPAccountManager::setAccountTimeout(double seconds) {
    std::lock_guard lock(mutex_);
    accountTimeout_ = seconds;
}

std::optional<SIPAccountConfig> SIPAccountManager::configFor(std::int32_t stackId) const {
    std::lock_guard lock(mutex_);
    auto found = configs_.find(stackId);
    if (found == configs_.end()) return std::nullopt;
    return found->second;
}

SIPAccountManager::AccountPtr SIPAccountManager::accountWithAccountID(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& account : allAccounts_) {
        if (account->pjsuaAccountId() == id) return account;
    }
    return nullptr;
}

bool SIPAccountManager::sipRegistrationProgessActive() const {
    for (const auto& account : allAccounts()) {
        if (!isSettled(account->registrationProgressInfo()->state())) return true;
    }
    return false;
}

std::uint64_t SIPAccountManager::numberOfAccounts() const {
    std::lock_guard lock(mutex_);
    return allAccounts_.size();
}

Result<SIPAccountManager::AccountPtr> SIPAccountManager::readDefaultAccount() {
    // The engine's default account is only known on the worker.
    auto id = std::make_shared<std::int32_t>(-1);
    auto read = [weak = weak_from_this(), id] {
        auto self = weak.lock();
        if (SIPStack* engine = self ? self->stack() : nullptr) *id = engine->defaultAccountId();
    };
    if (SIPDispatch::shared().isWorkerThread()) {
        read();
    } else if (auto ran = SIPDispatch::runOnWorkerThreadAndWait(read); !ran) {
        return Result<AccountPtr>::failure(ran.error());
    }
    AccountPtr account = *id < 0 ? nullptr : accountWithAccountID(*id);
    if (!account) return Result<AccountPtr>::failure(SIPError::Code::invalidAccountId);
    return Result<AccountPtr>::success(account);
}

SIPAccountManager::AccountPtr SIPAccountManager::defaultAccountNow() {
    auto account = readDefaultAccount();
    return account ? account.value() : nullptr;
}

void SIPAccountManager::defaultAccount(const AccountCompletion& completion) { completion(readDefaultAccount()); }

void SIPAccountManager::resetTransports() {
    auto registry = SIPServiceManager::shared();
    if (registry && registry->pushManager()) registry->pushManager()->resetAndFreeTCPTransport();
}

void SIPAccountManager::handleConnectionChanged(bool isConnected) {
    if (!isConnected) {
        info("Reachability: not Connected. (RCH)", "handleConnectionChanged(isConnected:)");
        return;
    }
    if (!SIPRuntimeManager::appRunning()) return;
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        info("Reachability: Check if we should reregister", "handleConnectionChanged(isConnected:)");
        onWorker([weak] {
            auto self = weak.lock();
            if (!self) return;
            AccountPtr account = self->defaultAccountNow();
            if (!account) {
                info("No Default Account. (RCH)", "handleConnectionChanged(isConnected:)");
                return;
            }
            self->resetTransports();
            if (self->acountDeregistrationRule(*account) == DeregistrationRule::shouldNotBeRegistered) {
                info("Account Should not be Registered. Will not reregister after net change.",
                     "handleConnectionChanged(isConnected:)");
                return;
            }
            if (!account->hasRegistration()) {
                info("PJR: Number of Accounts with registration 0. (RCH)", "handleConnectionChanged(isConnected:)");
                return;
            }
            info("NETCHANGE: Will Deregister", "handleConnectionChanged(isConnected:)");
            self->deregister(account, [weak, account](Result<void>) {
                auto manager = weak.lock();
                if (!manager) return;
                info("NETCHANGE: Will Register", "handleConnectionChanged(isConnected:)");
                manager->addRegisterTask(account, [weak](Result<void>) {
                    auto again = weak.lock();
                    if (!again) return;
                    if (!SIPSettings::shared().reinviteCallsAfterNetChange()) {
                        info("NETCHANGE: Will NOT REINVATE", "handleConnectionChanged(isConnected:)");
                        return;
                    }
                    info("NETCHANGE: Will REINVATE", "handleConnectionChanged(isConnected:)");
                    auto reinvite = again->hooks().reinviteActiveCalls;
                    SIPRuntimeManager::onWorkerThreadWhenRunning([reinvite](Result<void> running) {
                        if (!running || !reinvite) return;
                        reinvite([](Result<int> result) {
                            if (!result) {
                                info("Error in Reinvite Active Calls. (RCH)", "handleConnectionChanged(isConnected:)");
                            } else {
                                info("PJR: Number of Calls " + std::to_string(result.value()) +
                                         " After IP Change.(RCH)",
                                     "handleConnectionChanged(isConnected:)");
                            }
                        });
                    });
                });
            });
        });
    });
}

}  // namespace sip
