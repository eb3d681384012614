// Registration and unregistration tasks of an account, the retries around
// them, the unregistration itself and the removal of accounts.

#include <pjsipkit/accounts/SIPAccountManager.h>

#include "AccountsLog.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStack.h>

#include <platform/MainQueue.h>

#include <atomic>

namespace sip {

using namespace accountslog;
using State = AccountRegistrationInfoState;

// Builds the task for both directions; `registration` picks which. The manager is held weakly and
// the account strongly, so a queued task does not keep the manager alive. If the manager is gone
// when the task starts, the task fails with missingAccount instead of staying open.
AsyncTask SIPAccountManager::makeTask(const char* name, const AccountPtr& account, Completion completion,
                                      bool registration) {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    return AsyncTask(name, [weak, account, completion, registration](AsyncTask::TaskController controller) {
        // The caller hears the result first, then the task ends (once).
        auto wrapper = [completion, controller](Result<void> result) {
            // An empty completion is allowed here; the task is finished all the same.
            if (completion) completion(result);
            controller.finish(result ? TaskResult::success() : TaskResult::failure(result.error()));
        };
        auto self = weak.lock();
        if (!self) {
            wrapper(Result<void>::failure(SIPError::Code::missingAccount));
            return;
        }
        if (registration) {
            self->registerAccountTask(account, wrapper);
        } else {
            info("Start in task " + controller.taskUUID.toString(), "deRegisterAccountTask(account:completion:)");
            self->deRegisterAccountTask(account, wrapper);
        }
    });
}

// Hands the registration to the account's own tasks, whereas registerAccount starts without going
// through them.
void SIPAccountManager::addRegisterTask(const AccountPtr& account, Completion completion) {
    account->addTask(makeTask("registerAccount", account, std::move(completion), true));
}

// This overload queues a task. The one with a retry count starts directly and is what the task
// ends up calling.
void SIPAccountManager::deregister(const AccountPtr& account, Completion completion) {
    account->addTask(makeTask("Deregister Account", account, std::move(completion), false));
}

// Tasks run without retries: one attempt decides the task's result.
void SIPAccountManager::registerAccountTask(const AccountPtr& account, Completion completion) {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    onWorker([weak, account, completion] {
        if (auto self = weak.lock()) self->registerAccount(account, 0, completion);
        else completion(Result<void>::failure(SIPError::Code::missingAccount));
    });
}

void SIPAccountManager::deRegisterAccountTask(const AccountPtr& account, Completion completion) {
    deregister(account, 0, std::move(completion));
}

// Makes one attempt and up to `retries` more: 0 gives a single attempt, 1 gives at most two. An
// account still in the list is registered as it is, an unlisted one is added from its
// configuration. The completion hears only the last attempt's result.
void SIPAccountManager::registerAccount(const AccountPtr& account, int retries, Completion completion) {
    info("Will Register Account " + std::to_string(account->pjsuaAccountId()), "register(account:retries:completion:)");
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    auto done = [weak, account, retries, completion](Result<void> result) {
        auto self = weak.lock();
        // Without the manager no retry is possible, so the failure at hand is passed on even if
        // retries are left.
        if (result || retries < 1 || !self) {
            completion(result);
            return;
        }
        error("Error in Register Account number of Retries: " + std::to_string(retries),
              "register(account:retries:completion:)");
        // The next attempt is handed to onWorker, so it does not run nested in the callback that
        // reported the failure.
        onWorker([weak, account, retries, completion] {
            if (auto again = weak.lock()) again->registerAccount(account, retries - 1, completion);
            else completion(Result<void>::failure(SIPError::Code::missingAccount));
        });
    };
    // Waits for a running engine (also across a restart) and fails with the
    // start's error when it does not come up.
    SIPRuntimeManager::onWorkerThreadWhenRunning([weak, account, done](Result<void> running) {
        auto self = weak.lock();
        if (!running) {
            done(Result<void>::failure(running.error()));
            return;
        }
        if (!self) {
            done(Result<void>::failure(SIPError::Code::missingAccount));
            return;
        }
        if (auto hook = self->hooks().reapplyCodecPriorities) hook();
        // The listed account of that id, when it is this account: after a
        // restart ids are handed out anew and may now belong to another one.
        AccountPtr listed = self->accountWithAccountID(account->pjsuaAccountId());
        // Suppose the account had id 0 and after a restart id 0 belongs to another one. If the
        // configurations differ, the listed account is not touched and this one is added below. If
        // they are equal, the listed object is registered in its place. An account without a
        // complete configuration keeps the listed one, as there is nothing to compare.
        if (listed && listed != account) {
            auto mine = SIPAccountConfig::fromAccount(*account);
            auto theirs = SIPAccountConfig::fromAccount(*listed);
            if (mine && !(theirs && *theirs == *mine)) listed = nullptr;
        }
        if (listed) {
            // internalRegister relies on this lock, so that its state check and the request belong
            // together.
            std::lock_guard lock(listed->objectLock());
            self->internalRegister(listed, done);
            return;
        }
        auto config = SIPAccountConfig::fromAccount(*account);
        if (!config) {
            // Nothing to add again without user name, server and password.
            done(Result<void>::failure(SIPError::Code::missingAccount));
            return;
        }
        // The second argument asks for registration with the add; the restart path passes false
        // for accounts that are to stay unregistered.
        self->internalAdd(*config, true, [done](Result<AccountPtr> added) {
            done(added ? Result<void>::success() : Result<void>::failure(added.error()));
        });
    });
}

// Counts retries as registerAccount does: 1 means at most two attempts.
void SIPAccountManager::deregister(const AccountPtr& account, int retries, Completion completion) {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    internalDeregister(account, [weak, account, retries, completion](Result<void> result) {
        auto self = weak.lock();
        if (result || retries < 1 || !self) {
            completion(result);
            return;
        }
        error("Error in Deregister Account number of Retries: " + std::to_string(retries),
              "deregister(account:retries:completion:)");
        // Called directly, because internalDeregister moves to the worker by itself.
        self->deregister(account, retries - 1, completion);
    });
}

// Sends the unregistration, or first waits until that is possible and then begins again from the
// top. Completion runs once the tracker reports an outcome, or at once if nothing needs to be
// sent.
void SIPAccountManager::internalDeregister(const AccountPtr& account, Completion completion) {
    info("Start Deregister", "internal_deregister(account:completion:)");
    // Runs in the caller before the move to the worker, and again for each retry and each new
    // start after a wait.
    if (auto hook = hooks().markSubscriptionsForForceRefresh) hook();
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    onWorker([weak, account, completion] {
        auto self = weak.lock();
        if (!self) {
            completion(Result<void>::failure(SIPError::Code::missingAccount));
            return;
        }
        std::lock_guard lock(account->objectLock());
        SIPStack* engine = self->stack();
        const std::int32_t id = account->pjsuaAccountId();
        if (!engine || !engine->accountIsValid(id)) {
            completion(Result<void>::failure(SIPError::Code::invalidAccountId));
            return;
        }
        // Unlike internalRegister, a failed read only ends the attempt here; the list is not
        // rebuilt.
        if (auto first = engine->accountInfo(id); !first) {
            completion(Result<void>::failure(first.error()));
            return;
        }
        // Read before notifiyDeregistration changes it; the check for a joined request further
        // down relies on this earlier value.
        const State state = account->registrationProgressInfo()->state();
        if (state == State::registrationInProgress) {
            // Unregister once the running registration has ended.
            self->notifiyRegistration(account, self->accountTimeout(), [weak, account, completion](Result<void>) {
                if (auto again = weak.lock()) again->internalDeregister(account, completion);
                else completion(Result<void>::failure(SIPError::Code::missingAccount));
            });
            return;
        }
        // As for registering, nothing is sent during a restart. The call tries again once the
        // engine runs, or fails with the start's error.
        if (SIPRuntimeManager::restartUnderWay()) {
            Dispatch::sleepForBackground(0.1, [weak, account, completion] {
                SIPRuntimeManager::runWhenRunning([weak, account, completion](Result<void> running) {
                    auto again = weak.lock();
                    if (!running) completion(Result<void>::failure(running.error()));
                    else if (!again) completion(Result<void>::failure(SIPError::Code::missingAccount));
                    else again->internalDeregister(account, completion);
                });
            });
            return;
        }
        auto current = engine->accountInfo(id);
        if (!current) {
            completion(Result<void>::failure(current.error()));
            return;
        }
        info("Current Value for Expires: " + std::to_string(current.value().expires),
             "internal_deregister(account:completion:)");
        // An account without an expiry has no registration to end, so this is a success. It has to
        // be decided before the wait below is set up, since no request would follow to end that
        // wait.
        if (current.value().expires == StackAccountInfo::kExpiresNotSpecified) {
            info("Will not Unregister. Already unregistered.", "internal_deregister(account:completion:)");
            completion(Result<void>::success());
            return;
        }
        // Added before the request, so that a quick answer or an immediate error finds its waiter.
        self->notifiyDeregistration(account, self->accountTimeout(), completion);
        if (state == State::unRegistrationInProgess) return;  // joins the request already sent
        if (SIPSettings::shared().logApiCalls()) SIPEventHelper::shared().report(SIPEventHelper::Event::apiCallUnregstierAccount);
        const std::int32_t status = engine->setRegistration(id, false);
        const std::string user = account->username().value_or("");
        if (status == 0) {
            info("successfull: dereregister account " + user + ". Will wait for Server reaction",
                 "internal_deregister(account:completion:)");
        } else {
            // Ends the wait added above, and through it the completion hears of the failure.
            account->registrationProgressInfo()->setState(State::errorDefaultSIP);
            warning("Error in deregister account of " + user + " with status " + std::to_string(status),
                    "internal_deregister(account:completion:)");
        }
    });
}

// Removes the account from the engine and the list, but not while a registration or unregistration
// is running.
void SIPAccountManager::remove(const AccountPtr& account, Completion completion) {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    // A request under way is waited for; its end (whatever it is) runs the
    // removal. In a settled state the removal runs now.
    const bool waiting = account->registrationProgressInfo()->addCallbackUntilSettled(
        [weak, account, completion](State) {
            // Comes back to remove and not to removal, because a new request may have started in
            // the meantime and must be waited for as well.
            if (auto self = weak.lock()) self->remove(account, completion);
            else completion(Result<void>::failure(SIPError::Code::missingAccount));
        });
    // The callback now owns the rest. Going on would remove the account twice and call the
    // completion twice.
    if (waiting) return;
    onWorker([weak, account, completion] {
        if (auto self = weak.lock()) self->removal(account, completion);
        else completion(Result<void>::failure(SIPError::Code::missingAccount));
    });
}

// Runs on the worker. An id the engine does not know counts as already removed and is a success,
// without a change to the list. If the engine refuses, the account stays listed and the engine's
// status is passed on as the error.
void SIPAccountManager::removal(const AccountPtr& account, const Completion& completion) {
    SIPStack* engine = stack();
    const std::int32_t id = account->pjsuaAccountId();
    if (!engine || !engine->accountIsValid(id)) {
        completion(Result<void>::success());
        return;
    }
    if (SIPSettings::shared().logApiCalls()) SIPEventHelper::shared().report(SIPEventHelper::Event::apiCallDelAccount);
    const std::int32_t status = engine->removeAccount(id);
    if (status != 0) {
        completion(Result<void>::failure(SIPError::pjError(status)));
        return;
    }
    {
        // mutex_ covers only the erase and is released before `connected` is worked out and the
        // completion runs.
        std::lock_guard lock(mutex_);
        // Compares the pointers, so another account object with the same id stays in the list.
        std::erase(allAccounts_, account);
    }
    // Comes before the completion, so that the completion reads `connected` without the removed
    // account.
    setConnectedFromAccounts();
    completion(Result<void>::success());
}

// Starts the removal of all accounts listed now and joins the results into one. An account added
// later is not included.
void SIPAccountManager::removeAllAccounts(Completion completion, RemovalReport report) {
    const auto accounts = allAccounts();
    // With no account no callback would ever run, so the completion has to be called here.
    if (accounts.empty()) {
        completion(Result<void>::success());
        return;
    }
    // Shared by the callbacks of all removals. The mutex is there because they may end on
    // different threads.
    struct Join {
        std::mutex mutex;
        std::size_t remaining;
        std::vector<AnyError> errors;
        Completion completion;
    };
    auto join = std::make_shared<Join>();
    // Set in full before the first removal starts, so an early end cannot bring the count to zero
    // too soon: three accounts count 3, 2, 1, 0.
    join->remaining = accounts.size();
    join->completion = std::move(completion);
    for (const auto& account : accounts) {
        remove(account, [join, report](Result<void> result) {
            bool last;
            {
                std::lock_guard lock(join->mutex);
                if (!result) join->errors.push_back(result.error());
                // Counting down and testing for zero happen under one lock, so exactly one
                // callback sees itself as the last.
                last = --join->remaining == 0;
            }
            // A failure does not stop the other removals; their results are still collected.
            if (!last) return;
            // A failed removal is reported, not hidden behind a success.
            auto finish = [join] {
                // The last callback runs this when no other one is left to add an error, so the
                // list is read without the lock.
                if (join->errors.empty()) join->completion(Result<void>::success());
                else join->completion(Result<void>::failure(SIPError::combine(join->errors)));
            };
            // whereFinished reports on the thread that ended the last removal, otherwise the
            // report goes to the main queue.
            if (report == RemovalReport::whereFinished) finish();
            else platform::MainQueue::async(std::move(finish));
        });
    }
}

}  // namespace sip
