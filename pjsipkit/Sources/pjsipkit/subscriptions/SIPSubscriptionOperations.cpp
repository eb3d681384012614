// Subscribing and unsubscribing numbers: tasks on the account's queue, the
// engine work on the SIP worker thread, completions on the engine's report
// or at their time-outs.

#include <pjsipkit/subscriptions/SIPSubscriptionManager.h>

#include "SubscriptionText.h"

#include <pjsipkit/AsyncTaskQueue.h>
#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStack.h>

#include <platform/MainQueue.h>

#include <chrono>
#include <cstdio>

namespace sip {

namespace {

using State = SIPSubscription::ConnectionState;

// An empty id is written as -1, the same number the engine search gives for no buddy, so "found id
// -1 and stored -1" in the log means that neither side has one.
std::string idText(std::optional<std::int32_t> id) { return std::to_string(id.value_or(-1)); }

// The setting is read at each call, so switching it takes effect with the next engine call and
// nothing has to be restarted.
void reportApiCall(SIPEventHelper::Event event) {
    if (SIPSettings::shared().logApiCalls()) SIPEventHelper::shared().report(event);
}

// The delay is cut to whole milliseconds: 1.2345 s waits 1234 ms. The work runs on the main queue,
// so callers that touch the engine afterwards have to hop back through onWorker().
void afterMain(double seconds, std::function<void()> work) {
    platform::MainQueue::asyncAfter(Dispatch::millisecondsFromSeconds(seconds), std::move(work));
}

}  // namespace

// Without a default account the failure is delivered synchronously on the caller's thread, and the
// subscription's target state stays as it was, since only the overload below records it.
void SIPSubscriptionManager::update(const SubscriptionPtr& subscription, SIPSubscription::TargetConnectionState target,
                                    Completion completion) {
    auto account = lookUpDefaultAccount();
    if (!account) {
        if (completion) completion(Result<void>::failure(SIPError::Code::invalidAccountId));
        return;
    }
    update(subscription, account, target, std::move(completion));
}

// The target is recorded before anything is queued, so it stands even when the subscribe fails
// later; refreshSubscriptionsAfterRegisterInForground() reads it to decide which numbers to try
// again. Only the disconnected target removes the buddy; each other target subscribes, with one
// retry allowed.
void SIPSubscriptionManager::update(const SubscriptionPtr& subscription, const AccountPtr& account,
                                    SIPSubscription::TargetConnectionState target, Completion completion) {
    // Calling an empty std::function throws, so a no-op takes its place here and the steps further
    // down can call the completion without testing it.
    if (!completion) completion = [](Result<void>) {};
    subscription->setTargetState(target);
    if (target == SIPSubscription::TargetConnectionState::disconnected) {
        removeBuddy(subscription, std::nullopt, account, std::move(completion));
    } else {
        addBuddy(subscription, account, true, std::move(completion));
    }
}

// Unlike update() with a disconnected target, this leaves the target state untouched. A number
// whose target is connectedInForeground therefore stays a candidate for the next foreground
// refresh. Pass the uuid of the running task as parentTask when calling from inside a task of the
// same account queue.
void SIPSubscriptionManager::remove(const SubscriptionPtr& subscription, std::optional<UUID> parentTask,
                                    Completion completion) {
    if (!completion) completion = [](Result<void>) {};
    auto account = lookUpDefaultAccount();
    if (!account) {
        completion(Result<void>::failure(SIPError::Code::invalidAccountId));
        return;
    }
    removeBuddy(subscription, parentTask, account, std::move(completion));
}

// Queues one task on the account, whose body hops to the SIP worker and runs internalAddBuddy()
// there. The task stays active until the completion comes, so the account's next top-level task
// waits for the engine's answer or the time-out, not just for the request.
void SIPSubscriptionManager::addBuddy(const SubscriptionPtr& subscription, const AccountPtr& account, bool retry,
                                      Completion completion) {
    // The queued closures hold the manager weakly, so a waiting task doesn't prolong its life.
    // When the manager has gone, the body still finishes the task, because an unfinished one would
    // block the account's queue.
    std::weak_ptr<SIPSubscriptionManager> weak = weak_from_this();
    AsyncTask task("internal AddBuddy " + subscription->phoneHandle(),
                   [weak, subscription, account, retry, completion](AsyncTask::TaskController controller) {
                       auto self = weak.lock();
                       if (!self) return controller.finish(TaskResult::success());
                       self->onWorker([weak, subscription, account, retry, completion, controller] {
                           auto self = weak.lock();
                           if (!self) return controller.finish(TaskResult::success());
                           self->internalAddBuddy(subscription, account, retry,
                                                  [completion, controller](Result<void> result) {
                                                      // The task ends with success even if subscribing
                                                      // failed; the real outcome travels only through the
                                                      // completion. The task is finished first, so the
                                                      // queue is already released when the caller's code
                                                      // runs.
                                                      controller.finish(TaskResult::success());
                                                      completion(std::move(result));
                                                  });
                       });
                   });
    account->asyncTaskQueue().addTask(std::move(task), AsyncTaskQueue::Priority::normal);
}

// Built like addBuddy(), but the task carries parentTask. When that is the uuid of the account
// queue's active task, the removal starts beside it; without it, the removal would wait for the
// parent to finish, while a parent waiting for the removal would never do so.
void SIPSubscriptionManager::removeBuddy(const SubscriptionPtr& subscription, std::optional<UUID> parentTask,
                                         const AccountPtr& account, Completion completion) {
    std::weak_ptr<SIPSubscriptionManager> weak = weak_from_this();
    AsyncTask task(
        "remove buddy " + subscription->phoneHandle(),
        [weak, subscription, account, completion](AsyncTask::TaskController controller) {
            auto self = weak.lock();
            if (!self) return controller.finish(TaskResult::success());
            self->onWorker([weak, subscription, account, completion, controller] {
                auto self = weak.lock();
                if (!self) return controller.finish(TaskResult::success());
                self->internalRemove(subscription, account, [completion, controller](Result<void> result) {
                    // Here the caller's completion runs before the task is finished, the reverse
                    // of addBuddy(), so the next top-level task can't start until that code has
                    // returned.
                    completion(std::move(result));
                    controller.finish(TaskResult::success());
                });
            });
        },
        parentTask);
    account->asyncTaskQueue().addTask(std::move(task), AsyncTaskQueue::Priority::normal);
}

// Runs on the SIP worker; each caller gets here through onWorker(). It checks registration, rule
// and URI before touching the engine, then takes one of three ways: add a new buddy, remove and
// re-add one marked for a forced refresh, or subscribe again on the buddy the engine already has.
void SIPSubscriptionManager::internalAddBuddy(const SubscriptionPtr& subscription, const AccountPtr& account, bool retry,
                                              Completion completion) {
    auto& log = SIPLogger::shared();
    const char* fn = "_addBuddy(subscription:account:retry:completion:)";
    const std::string number = subscription->phoneHandle();
    std::weak_ptr<SIPSubscriptionManager> weak = weak_from_this();
    // An unregistered account gets one more chance: with retry set, the same call is repeated
    // after kRetryDelay with retry false, and that second pass fails with accountNotRegistered if
    // nothing has changed. The task stays active during the wait, so the account's other top-level
    // tasks are held back too.
    if (!account->hasRegistration()) {
        if (!retry) return completion(Result<void>::failure(SIPError::Code::accountNotRegistered));
        afterMain(kRetryDelay, [weak, subscription, account, completion] {
            if (auto self = weak.lock()) {
                self->onWorker([weak, subscription, account, completion] {
                    if (auto self = weak.lock()) self->internalAddBuddy(subscription, account, false, completion);
                });
            }
        });
        return;
    }
    // The rule is asked anew on each pass, so a retry after the delay is judged by the state at
    // that moment and can still be refused.
    if (registrationRule()(*account, *subscription) == RegistrationRule::registerNotAllowed) {
        return completion(Result<void>::failure(SIPError::Code::subscriptionNotAllowedBecauseOfState));
    }
    auto uri = environment_.generateUri ? environment_.generateUri(*account, number)
                                        : Result<std::string>::failure(SIPError::Code::missingAccount);
    if (!uri) return completion(Result<void>::failure(uri.error()));
    SIPStack* engine = stack();
    if (!engine) return completion(Result<void>::failure(SIPError::pjError(-1)));
    const std::int32_t found = engine->buddyFind(uri.value());
    const auto stored = subscription->buddy_id();
    // A mismatch is only logged; the engine's answer decides what follows. With 3 stored and -1
    // found, for example, the error is written and a new buddy is added. An empty stored id counts
    // as no mismatch.
    if (stored && *stored != found) {
        log.error([&] { return number + " Found Buddy ID but a missmatch to subscription."; }, fn);
    }
    log.info([&] { return number + " found id " + std::to_string(found) + " and stored " + idText(stored); }, fn);

    if (found == -1) {
        log.verbose([&] { return number + " Adding new Buddy with number " + number; }, fn);
        // The map keeps the object it was asked for, so the engine's
        // reports find the subscription that carries the new buddy's id.
        subscriptions_.modify(number, [&](std::optional<SubscriptionPtr>& entry) {
            if (!entry) entry = subscription;
        });
        reportApiCall(SIPEventHelper::Event::apiCallAddBuddy);
        subscription->moveTo(State::connecting);
        log.verbose([&] { return number + " pjsua_buddy_add"; }, fn);
        auto added = engine->buddyAdd(account->pjsuaAccountId(), uri.value());
        if (!added) return completion(Result<void>::failure(added.error()));
        const std::int32_t id = added.value();
        // The engine can hand out the id of a deleted buddy again. Other subscription objects are
        // told to give this id up before the new owner takes it, or a report for it could be
        // matched to the wrong number. The comparison is by object, not by phone number.
        subscriptions_.forEachValue([&](const SubscriptionPtr& other) {
            if (other != subscription) other->clearBuddyId(id);
        });
        subscription->setBuddyId(id);
        log.verbose([&] { return number + " Add Buddy ID " + std::to_string(id); }, fn);
        // Adding the buddy only starts the subscription. The completion is parked under the number
        // until the engine reports or kNewBuddyTimeout passes, and the account's task remains
        // active that long.
        registerCompletions_.set(number, SIPTimeoutableCompletion<>::make(std::move(completion), kNewBuddyTimeout));
        return;
    }

    log.info([&] { return number + " Subscribe existing Buddy ID " + std::to_string(found); }, fn);
    auto stored_subscription = subscriptions_.get(number);
    // The mark is read from the object stored in the map, which need not be the one passed in. It
    // is cleared before the removal starts, so the second pass can't enter this branch again on
    // the same mark and loop.
    if (stored_subscription && (*stored_subscription)->needsForceRefresh()) {
        (*stored_subscription)->setNeedsForceRefresh(false);
        log.warning([] { return " Need Force Refresh for Sip Subcription"; }, fn);
        onWorker([weak, subscription, account, completion] {
            auto self = weak.lock();
            if (!self) return;
            // The removal's result is ignored on purpose of the flow: after kForceRefreshPause the
            // add runs either way. If the buddy is gone, buddyFind() gives -1 and a new one is
            // added; if it is still there, the second pass subscribes on it again.
            self->internalRemove(subscription, account, [weak, subscription, account, completion](Result<void>) {
                afterMain(kForceRefreshPause, [weak, subscription, account, completion] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->onWorker([weak, subscription, account, completion] {
                        if (auto self = weak.lock()) self->internalAddBuddy(subscription, account, false, completion);
                    });
                });
            });
        });
        return;
    }
    onWorker([weak, subscription, found, completion] {
        auto self = weak.lock();
        if (!self) return;
        auto& log = SIPLogger::shared();
        const char* fn = "_addBuddy(subscription:account:retry:completion:)";
        const std::string number = subscription->phoneHandle();
        reportApiCall(SIPEventHelper::Event::apiCallRegisterBuddy);
        log.info([&] {
            return number + " no Change in currentState: " + number + " " +
                   SIPSubscription::rawValue(subscription->currentState());
        }, fn);
        log.verbose([&] { return number + " pjsua_buddy_subscribe_pres"; }, fn);
        if (SIPStack* engine = self->stack()) engine->buddySubscribe(found, true);
        // The number's current buddy is this one: reports for it belong here.
        if (subscription->buddy_id() != found) {
            self->subscriptions_.forEachValue([&](const SubscriptionPtr& other) {
                if (other != subscription) other->clearBuddyId(found);
            });
            subscription->setBuddyId(found);
        }
        // The wrapper adds a log line and passes the result on unchanged. As with a new buddy, the
        // completion waits for the report, but under its own limit, kExistingBuddyTimeout.
        self->registerCompletions_.set(
            number, SIPTimeoutableCompletion<>::make(
                        [number, completion](Result<void> result) {
                            SIPLogger::shared().info(
                                [&] { return number + " call completion subscribe " + resultText(result); },
                                "_addBuddy(subscription:account:retry:completion:)");
                            completion(std::move(result));
                        },
                        kExistingBuddyTimeout));
    });
}

// Runs on the SIP worker. An active subscription is first asked to end, and its buddy is deleted
// only on the report or time-out; in any other state the buddy is deleted at once and the
// completion called directly. Removing a number the engine doesn't know counts as success, so
// repeating a removal does no harm.
void SIPSubscriptionManager::internalRemove(const SubscriptionPtr& subscription, const AccountPtr& account,
                                            Completion completion) {
    auto& log = SIPLogger::shared();
    const char* fn = "_remove(subscription:account:completion:)";
    const std::string number = subscription->phoneHandle();
    log.info([&] { return number + " -> Remove subsciption for " + number; }, fn);
    auto uri = environment_.generateUri ? environment_.generateUri(*account, number)
                                        : Result<std::string>::failure(SIPError::Code::missingAccount);
    if (!uri) {
        log.error([&] { return "<- " + uri.error().description(); }, fn);
        return completion(Result<void>::failure(uri.error()));
    }
    SIPStack* engine = stack();
    // Without an engine the search result is set to -1, which leads to the early return below.
    // Past that return the engine pointer is therefore never null, and buddyInfo() can use it
    // unchecked.
    const std::int32_t found = engine ? engine->buddyFind(uri.value()) : -1;
    const auto stored = subscription->buddy_id();
    if (stored && *stored != found) {
        log.error([&] { return number + " Found Buddy ID but a missmatch to subscription."; }, fn);
    }
    if (found == -1) {
        log.error([&] { return number + " <- No Subscription for " + number + " to remove"; }, fn);
        return completion(Result<void>::success());
    }
    const auto info = engine->buddyInfo(found);
    if (!info) {
        const SIPError error = SIPError::pjError(-1);
        log.error([&] { return "<- " + error.description(); }, fn);
        return completion(Result<void>::failure(error));
    }
    reportApiCall(SIPEventHelper::Event::apiCallUnregisterBuddy);
    subscription->moveTo(State::disconnecting);
    // The name is taken before the request goes out, so the later log lines show the state that
    // chose the branch, not the one after unsubscribing.
    const std::string stateName = subStateName(info->subState);
    log.info([&] { return number + " will request unsubscribe " + number + " with status " + stateName; }, fn);
    if (info->subState == StackSubscriptionState::active) {
        const std::int32_t status = engine->buddySubscribe(found, false);
        log.info([&] {
            return number + " Did request unsubscribe " + number + " with status " + std::to_string(status) + " " +
                   stateName;
        }, fn);
        // Removing the buddy does what a forced refresh would do first, so the mark is dropped;
        // left set, it would trigger a needless second removal on a later subscribe.
        subscription->setNeedsForceRefresh(false);
        log.error([&] { return number + " <- Waiting vor Callback"; }, fn);
        const auto clock = platform::MainQueue::clock();
        const auto start = clock->now();
        log.info([&] { return number + " Calling Completion register"; }, fn);
        std::weak_ptr<SIPSubscriptionManager> weak = weak_from_this();
        // Runs on the unsubscribe report or the time-out and deletes the buddy whatever the result
        // says, so a missing answer doesn't leave it in the engine. The id is captured as found
        // now, because the subscription's own id may have changed by then.
        auto deletion = [weak, subscription, found, completion, clock, start](Result<void> result) {
            const std::string number = subscription->phoneHandle();
            SIPLogger::shared().info([&] {
                const double took = std::chrono::duration<double>(clock->now() - start).count();
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g", took);
                return number + " Calling Completion " + number + " " + resultText(result) + " took " + seconds;
            }, "_remove(subscription:account:completion:)");
            auto self = weak.lock();
            // With the manager gone nothing can be deleted through it, but the completion is still
            // called, since the account's task finishes only through it.
            if (!self) return completion(std::move(result));
            self->onWorker([weak, subscription, found, completion, result] {
                auto self = weak.lock();
                if (!self) return completion(result);
                self->deleteBuddy(subscription, found);
                // The completion is handed on only after the deletion, so the caller sees the
                // buddy already removed, and through the environment's background hook rather than
                // directly from this worker block.
                self->environment_.background([subscription, completion, result] {
                    completion(result);
                    SIPLogger::shared().info(
                        [&] { return subscription->phoneHandle() + " Calling Completion done"; },
                        "_remove(subscription:account:completion:)");
                });
            });
        };
        unregisterCompletions_.set(number, SIPTimeoutableCompletion<>::make(std::move(deletion), kUnsubscribeTimeout));
        return;
    }
    // No active subscription has to be ended, so no report is awaited. The status of the deletion
    // goes to the log only; the completion gets success in either case.
    const std::int32_t status = engine->buddyDelete(found);
    subscription->clearBuddyId(found);
    log.info([&] {
        return number + " Did request unsubscribe " + number + " with status " + std::to_string(status) + " " +
               stateName;
    }, fn);
    subscription->setNeedsForceRefresh(false);
    log.info([&] { return number + " Direct Callback " + number; }, fn);
    completion(Result<void>::success());
}

// The lock makes the validity test and the deletion one step for overlapping calls of this method:
// the second call finds the id invalid and skips the engine, instead of deleting it twice. The id
// is cleared from the subscription even when there was nothing left to delete.
void SIPSubscriptionManager::deleteBuddy(const SubscriptionPtr& subscription, std::int32_t buddyId) {
    std::lock_guard lock(deleteSync_);
    SIPStack* engine = stack();
    if (engine && engine->buddyIsValid(buddyId)) {
        SIPLogger::shared().info(
            [&] { return subscription->phoneHandle() + " Will delete " + std::to_string(buddyId); },
            "_remove(subscription:account:completion:)");
        engine->buddyDelete(buddyId);
    }
    // The deleted buddy is no longer the number's: a later buddy that gets
    // the same id from the engine must not be reported for this number.
    subscription->clearBuddyId(buddyId);
}

// Goes through the known subscriptions and subscribes again those that want to be connected in the
// foreground but aren't. With A connected, B dropped and C's target disconnected, only B gets a
// task. Without an applicationState hook the application counts as active.
void SIPSubscriptionManager::refreshSubscriptionsAfterRegisterInForground() {
    const auto state = environment_.applicationState ? environment_.applicationState()
                                                     : SIPAccountManager::AppState::active;
    if (state != SIPAccountManager::AppState::active) return;
    std::vector<AsyncTask> tasks;
    std::weak_ptr<SIPSubscriptionManager> weak = weak_from_this();
    for (const auto& subscription : subscriptions_.values()) {
        if (subscription->targetState() != SIPSubscription::TargetConnectionState::connectedInForeground) continue;
        if (subscription->currentState() == State::connected) continue;
        SIPLogger::shared().info([] { return "->"; }, "refreshSubscriptionsAfterRegisterInForground()");
        tasks.emplace_back("Add Budy " + subscription->phoneHandle(),
                           [weak, subscription](AsyncTask::TaskController controller) {
                               // Each member reports success whatever happened to its number,
                               // because a sequence stops at its first failure and one refused
                               // number would keep the rest from being tried.
                               auto done = [controller](Result<void>) {
                                   SIPLogger::shared().info([] { return "<-"; },
                                                            "refreshSubscriptionsAfterRegisterInForground()");
                                   controller.finish(TaskResult::success());
                               };
                               auto self = weak.lock();
                               auto account = self ? self->lookUpDefaultAccount() : nullptr;
                               if (!account) return done(Result<void>::failure(SIPError::Code::invalidAccountId));
                               // No retry here: an unregistered account fails at once, so the
                               // sequence doesn't spend kRetryDelay on each number in turn.
                               self->addBuddy(subscription, account, false, done);
                           });
    }
    // The sequence runs on refreshQueue, not on the account's queue. Its members queue their real
    // work on the account and wait for it, so the numbers are subscribed one after another.
    AsyncTaskQueue::startTask(AsyncTask::sequence(std::move(tasks)), environment_.refreshQueue, [](TaskResult) {
        SIPLogger::shared().info([] { return "---"; }, "refreshSubscriptionsAfterRegisterInForground()");
    });
}

// Only builds the task; nothing is removed until it is started. The default account is looked up
// at that time, not now, and if there is none the task ends with success so that a surrounding
// sequence goes on.
AsyncTask SIPSubscriptionManager::removeBuddyTask(const SubscriptionPtr& subscription, std::optional<UUID> parentTask) {
    const std::string number = subscription->phoneHandle();
    SIPLogger::shared().info([&] { return number + " Create Task for removing number " + number; },
                             "removeBuddyTask(subscription:parentTask:completion:)");
    std::weak_ptr<SIPSubscriptionManager> weak = weak_from_this();
    return AsyncTask(
        "removebuddy " + number,
        [weak, subscription, parentTask](AsyncTask::TaskController controller) {
            auto self = weak.lock();
            auto account = self ? self->lookUpDefaultAccount() : nullptr;
            if (!account) return controller.finish(TaskResult::success());
            // The parent's uuid is passed on to the account queue's own task as well. That is the
            // one the queue compares with its active task, so giving it to the outer task alone
            // would leave the removal waiting behind its parent.
            self->removeBuddy(subscription, parentTask, account,
                              [controller](Result<void>) { controller.finish(TaskResult::success()); });
        },
        parentTask);
}

// With no subscriptions the completion runs synchronously, before this method returns; otherwise
// it comes later, after the last removal. Callers must cope with both. Failed removals don't show,
// since each member task ends with success.
void SIPSubscriptionManager::unsubscribeAll(std::optional<UUID> parentTask, std::function<void()> completion) {
    if (!completion) completion = [] {};
    if (subscriptions_.count() == 0) return completion();
    SIPLogger::shared().info([] { return "unsubscribe All ->"; }, "unsubscribeAll(parentTask:completion:)");
    std::vector<AsyncTask> tasks;
    for (const auto& subscription : subscriptions_.values()) tasks.push_back(removeBuddyTask(subscription, parentTask));
    // The sequence itself runs on the main queue, outside the account's queue, which it would
    // otherwise occupy while waiting for the removals it puts there.
    AsyncTaskQueue::startTask(AsyncTask::sequence(std::move(tasks), parentTask), WorkQueue::main(),
                              [completion](TaskResult) {
                                  SIPLogger::shared().info([] { return "unsubscribe All <-"; },
                                                           "unsubscribeAll(parentTask:completion:)");
                                  completion();
                              });
}

}  // namespace sip
