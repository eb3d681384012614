// Registration of listed accounts, the waits for registration outcomes, and
// the upkeep: rebuilding the list from the engine, re-adding after a restart,
// refreshing and awaiting the default account's registration.

#include <pjsipkit/accounts/SIPAccountManager.h>

#include "AccountsLog.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStack.h>

#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>

#include <algorithm>

namespace sip {

using namespace accountslog;
using State = AccountRegistrationInfoState;

// Expects the caller to hold the account's objectLock, as registerAccount and `again` below do.
// The completion may run before this returns, or much later when the tracker reports an outcome.
void SIPAccountManager::internalRegister(const AccountPtr& account, Completion completion) {
    static constexpr const char* kFunction = "internal_register(account:completion:)";
    // A refusal by the rule counts as success, so registerAccount does not spend its retries on
    // it.
    if (acountDeregistrationRule(*account) == DeregistrationRule::shouldNotBeRegistered) {
        warning("Trying to Register Account but rule is shouldNotBeRegistered. Will not Register", kFunction);
        completion(Result<void>::success());
        return;
    }
    SIPStack* engine = stack();
    const std::int32_t id = account->pjsuaAccountId();
    if (!engine || !engine->accountIsValid(id)) {
        completion(Result<void>::failure(SIPError::Code::invalidAccountId));
        return;
    }
    // A valid id whose infos cannot be read makes the list be rebuilt from the engine's ids. The
    // rebuild is only queued here, so this attempt still fails and a retry has to look the account
    // up again.
    if (auto read = engine->accountInfo(id); !read) {
        recreateAllAccounts();
        completion(Result<void>::failure(read.error()));
        return;
    }
    // Must be read before notifiyRegistration, which sets registrationInProgress itself. Read
    // afterwards, each call would look like a joiner and no request would be sent.
    const State state = account->registrationProgressInfo()->state();
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    // Starts over from the top after a wait, because rule, id and state may have changed by then.
    // It takes the lock anew, as the first caller's lock is gone. The manager is held weakly, so a
    // pending wait does not keep it alive.
    auto again = [weak, account, completion] {
        auto self = weak.lock();
        if (!self) {
            completion(Result<void>::failure(SIPError::Code::missingAccount));
            return;
        }
        std::lock_guard lock(account->objectLock());
        self->internalRegister(account, completion);
    };
    // The running unregistration has to end first. Its result is ignored: registering is tried
    // after a failed one too. The new attempt goes through onWorker and so leaves the tracker's
    // callback.
    if (state == State::unRegistrationInProgess) {
        notifiyDeregistration(account, accountTimeout(), [again](Result<void>) { onWorker(again); });
        return;
    }
    // During a restart no request is sent. After 0.1 seconds the call waits for the running engine
    // and then begins again; if the engine does not come up, the completion gets the start's
    // error.
    if (SIPRuntimeManager::restartUnderWay()) {
        Dispatch::sleepForBackground(0.1, [again, completion] {
            SIPRuntimeManager::onWorkerThreadWhenRunning([again, completion](Result<void> running) {
                if (running) again();
                else completion(Result<void>::failure(running.error()));
            });
        });
        return;
    }
    // The waiter is added before the request goes out, so that neither a quick answer nor the
    // immediate error below can be missed.
    notifiyRegistration(account, accountTimeout(), completion);
    // Two callers at the same time share one request: the second only adds its completion, and
    // both hear the same outcome.
    if (state == State::registrationInProgress) {
        info("Registration is already in Progress. Will notify when finished.", kFunction);
        return;
    }
    if (SIPSettings::shared().logApiCalls()) SIPEventHelper::shared().report(SIPEventHelper::Event::apiCallRegisterAccount);
    const std::int32_t status = engine->setRegistration(id, true);
    const std::string user = account->username().value_or("");
    if (status == 0) {
        info("successfull reregister account " + user + ". Will wait for Server reaction", kFunction);
    } else {
        // The completion is not called here. This state change ends the wait added above, which
        // then reports the failure.
        account->registrationProgressInfo()->setState(State::errorDefaultSIP);
        warning("Error in register account " + user + " with status " + std::to_string(status), kFunction);
    }
}

// Adds a completion that hears how the registration ends and puts the tracker into
// registrationInProgress. It sends nothing itself, so callers use it both for a new request and to
// join one already running. The timeout and the callback are in place before the state changes.
// Only registered counts as success; another outcome becomes unknownRegistrationError.
void SIPAccountManager::notifiyRegistration(const AccountPtr& account, double timeout, Completion completion) {
    auto tracker = account->registrationProgressInfo();
    tracker->setTimeoutInterval(timeout);
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    tracker->addRegisterCallback([weak, account, completion](State state) {
        auto self = weak.lock();
        if (state == State::registered) {
            completion(Result<void>::success());
            // The rule may have changed while the request was running. The caller hears of the
            // success first, then the account is unregistered again by a task of its own.
            if (self && self->acountDeregistrationRule(*account) == DeregistrationRule::shouldNotBeRegistered) {
                self->deregister(account, [](Result<void>) {});
            }
            return;
        }
        // onAccountState sets errorTimeout for a 408 too. The transport reset is handed to another
        // queue, so the completion below does not wait for it.
        if (state == State::errorTimeout && self) {
            platform::GlobalQueue::async([weak] {
                auto manager = weak.lock();
                // The application state is checked when the block runs, not when the timeout
                // occurred. In the background the transports are left alone.
                if (!manager || manager->applicationState() == AppState::background) return;
                warning("In Register Account State 100 for too long.", "notifiyRegistration(account:timeout:completion:)");
                manager->onManualAccountTimeout();
            });
        }
        completion(Result<void>::failure(SIPError::Code::unknownRegistrationError));
    });
    tracker->setState(State::registrationInProgress);
}

// Counterpart of notifiyRegistration for the other direction: only unRegistered is success. It too
// sends nothing, so internalDeregister can call it to join a request already sent.
void SIPAccountManager::notifiyDeregistration(const AccountPtr& account, double timeout, Completion completion) {
    auto tracker = account->registrationProgressInfo();
    tracker->setTimeoutInterval(timeout);
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    tracker->addUnregisterCallback([weak, completion](State state) {
        if (state == State::unRegistered) {
            completion(Result<void>::success());
            return;
        }
        if (state == State::errorTimeout) {
            // The timeout is handled on the main queue here, whereas a registration timeout uses
            // the global queue.
            platform::MainQueue::async([weak] {
                auto manager = weak.lock();
                if (!manager || manager->applicationState() == AppState::background) return;
                warning("In DeRegister Account State 100 for too long.", "notifiyDeregistration(account:timeout:completion:)");
                manager->onManualAccountTimeout();
            });
        }
        completion(Result<void>::failure(SIPError::Code::unknownDeregistrationError));
    });
    tracker->setState(State::unRegistrationInProgess);
}

// The engine keeps running after a timeout; the event is reported and only the transports are
// reset.
void SIPAccountManager::onManualAccountTimeout() {
    SIPEventHelper::shared().report(SIPEventHelper::Event::manualAccountTimeout);
    warning("PJR: On Account Timeout. No Restart Configured", "onManualAccountTimeout()");
    resetTransports();
}

// Brings the list in line with the ids the engine knows. The caller returns at once: the work
// waits as a barrier on workingQueue_, makes sure the engine is started and then blocks that queue
// until the worker thread is done.
void SIPAccountManager::recreateAllAccounts() {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    workingQueue_.asyncBarrier([weak] {
        info("Recreating All Accounts", "recreateAllAccounts()");
        if (!SIPRuntimeManager::ensureStarted()) return;
        SIPDispatch::syncOnWorkerThread([weak] {
            auto self = weak.lock();
            if (!self) return;
            SIPStack* engine = self->stack();
            if (!engine) {
                warning("Error in creating Accountlist in Account cleanup", "recreateAllAccounts()");
                return;
            }
            // The engine is asked before mutex_ is taken, so the list is not locked during that
            // call.
            const auto ids = engine->accountIds();
            {
                std::lock_guard lock(self->mutex_);
                std::vector<AccountPtr> rebuilt;
                for (std::int32_t id : ids) {
                    AccountPtr found;
                    // Known accounts keep their object, and with it their tasks, tracker and
                    // waiting callbacks. With ids 0 and 2 listed and 2 and 5 in the engine, the
                    // object of 2 stays, 0 is dropped and 5 gets a new object that has only its id
                    // set.
                    for (const auto& account : self->allAccounts_) {
                        if (account->pjsuaAccountId() == id) {
                            found = account;
                            break;
                        }
                    }
                    if (!found) {
                        found = std::make_shared<Account>();
                        found->setPjsuaAccountId(id);
                    }
                    rebuilt.push_back(found);
                }
                self->allAccounts_ = std::move(rebuilt);
            }
            info("did Recreate All Accounts", "recreateAllAccounts()");
        });
    });
}

// Remembers the accounts listed at this moment, as shared pointers to the same objects, for
// reAddAllAccountsAfterRestart to compare against.
void SIPAccountManager::markAccountsForRestart() {
    std::lock_guard lock(mutex_);
    accountsOfLastStart_ = allAccounts_;
}

// Without a mark, reAddAllAccountsAfterRestart takes the whole list instead of the marked part.
void SIPAccountManager::forgetAccountsMarkedForRestart() {
    std::lock_guard lock(mutex_);
    accountsOfLastStart_.reset();
}

// Takes the accounts from before the restart out of the list and adds each to the new engine, with
// or without registration. With A and B marked and B and C listed, only B is taken: C stays listed
// and A stays out.
void SIPAccountManager::reAddAllAccountsAfterRestart(std::function<void()> completion) {
    std::vector<AccountPtr> taken;
    {
        std::lock_guard lock(mutex_);
        if (accountsOfLastStart_) {
            // Only what the start found: an account added meanwhile is in the
            // new engine already, one removed meanwhile stays removed.
            std::vector<AccountPtr> kept;
            for (auto& account : allAccounts_) {
                const auto& marked = *accountsOfLastStart_;
                (std::find(marked.begin(), marked.end(), account) != marked.end() ? taken : kept).push_back(account);
            }
            // The taken accounts leave the list, so registerAccount does not find them under their
            // old ids and adds them anew from their configuration. The mark is used up with it.
            allAccounts_.swap(kept);
            accountsOfLastStart_.reset();
        } else {
            taken.swap(allAccounts_);
        }
    }
    // Runs after mutex_ is released. `connected` may turn false here until an account has
    // registered again.
    setConnectedFromAccounts();
    if (taken.empty()) {
        // Nothing to add: the start is complete all the same.
        if (completion) completion();
        return;
    }
    // The completion belongs to the first account alone. With A, B and C it runs once, when A has
    // finished, whether A succeeded or not and whether or not B and C are done.
    auto finished = [completion](bool first) {
        if (first) {
            warning("PJR: Will Call Completion.", "reAddAllAccountsAfterRestart(completion:)");
            if (completion) completion();
        } else {
            warning("PJR: More Than one Account can result in wrong timinng in Completion.",
                    "reAddAllAccountsAfterRestart(completion:)");
        }
    };
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    bool first = true;
    for (const auto& account : taken) {
        const std::string uri = account->accountURI().value_or("");
        if (!account->ignoreNextAutoLoginAfterPJSUARestart()) {
            addRegisterTask(account, [uri, first, finished](Result<void> result) {
                if (result) warning("PJR:  Did register account after Restart  " + uri, "reAddAllAccountsAfterRestart(completion:)");
                else warning("PJR: Did fail register account after Restart  " + uri, "reAddAllAccountsAfterRestart(completion:)");
                finished(first);
            });
        } else {
            // The flag holds for one restart only: it is cleared before the add, so the next
            // restart registers this account again.
            account->setIgnoreNextAutoLoginAfterPJSUARestart(false);
            onWorker([weak, account, uri, first, finished] {
                auto self = weak.lock();
                auto config = SIPAccountConfig::fromAccount(*account);
                auto report = [uri, first, finished](bool ok) {
                    if (ok) warning("PJR: Did add account after Restart " + uri + " . No Registration", "reAddAllAccountsAfterRestart(completion:)");
                    else warning("PJR: Did fail add account after Restart " + uri + ". No Registration.", "reAddAllAccountsAfterRestart(completion:)");
                    finished(first);
                };
                // Even without a manager or a usable configuration the result is reported;
                // otherwise the restart's completion would never run if this is the first account.
                if (!self || !config) {
                    report(false);
                    return;
                }
                self->internalAdd(*config, false, [report](Result<AccountPtr> added) { report(added.ok()); });
            });
        }
        first = false;
    }
}

// Unregisters the default account and then registers it, each with one retry. Without a default
// account it only logs an error.
void SIPAccountManager::refreshRegistrationOfDefaultAccount() {
    AccountPtr account = defaultAccountNow();
    if (!account) {
        error(SIPError(SIPError::Code::invalidAccountId).errorDescription(), "refreshRegistrationOfDefaultAccount()");
        return;
    }
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    // The result is ignored, so the account is registered again even when unregistering failed.
    deregister(account, 1, [weak, account](Result<void>) {
        if (auto self = weak.lock()) self->refreshRegistration(account);
    });
}

void SIPAccountManager::refreshRegistration(const AccountPtr& account) {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    onWorker([weak, account] {
        auto self = weak.lock();
        if (!self) return;
        // One retry means at most two attempts. The outcome is only logged; no caller hears of it.
        self->registerAccount(account, 1, [account](Result<void> result) {
            const std::string id = std::to_string(account->pjsuaAccountId());
            if (result) info("SuccessFully Refreshed Registeration for Account " + id, "refreshRegistration(account:)");
            else error("Error Refreshing Registeration for Account " + id + " " + result.error().description(),
                       "refreshRegistration(account:)");
        });
    });
}

// Turns the wait into a fixed point in time once, so that the repeated checks below do not extend
// it.
void SIPAccountManager::ensureDefaultAccountHasRegistration(double maximumWait,
                                                            std::function<void(AccountPtr)> completion) {
    const auto deadline = platform::MainQueue::clock()->now() + Dispatch::millisecondsFromSeconds(maximumWait);
    ensureDefaultAccountHasRegistration(deadline, std::move(completion));
}

void SIPAccountManager::ensureDefaultAccountHasRegistration(platform::Clock::time_point deadline,
                                                            std::function<void(AccountPtr)> completion) {
    if (deadline < platform::MainQueue::clock()->now()) {
        completion(nullptr);
        return;
    }
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    auto retry = [weak, deadline, completion] {
        platform::MainQueue::asyncAfter(Dispatch::millisecondsFromSeconds(0.1), [weak, deadline, completion] {
            if (auto self = weak.lock()) self->ensureDefaultAccountHasRegistration(deadline, completion);
            else completion(nullptr);
        });
    };
    onWorker([weak, completion, retry] {
        auto self = weak.lock();
        if (!self) {
            completion(nullptr);
            return;
        }
        // Read anew each time, so a default account set or changed during the wait is picked up.
        AccountPtr account = self->defaultAccountNow();
        if (account && account->hasRegistration()) completion(account);
        else retry();
    });
}

}  // namespace sip
