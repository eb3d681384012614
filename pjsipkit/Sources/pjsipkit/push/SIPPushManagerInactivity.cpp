// Withdrawing from the PBX before the application becomes inactive, the
// transport reset, and the clean-up after a call.

#include <pjsipkit/push/SIPPushManager.h>

#include "DoubleText.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/UUID.h>

#include <platform/MainQueue.h>

#include <chrono>
#include <cmath>

namespace sip {

namespace {

void info(const std::string& text, const char* fn) {
    SIPLogger::shared().info([&] { return text; }, fn);
}
void error(const std::string& text, const char* fn) {
    SIPLogger::shared().error([&] { return text; }, fn);
}

}  // namespace

// Passes a row of guards, cheapest first, before any account is touched: a recent push, no
// accounts, an external call, the application state, and last the active calls, whose count
// arrives in a callback. If one of them stops it, nothing is retried here; a later trigger has to
// call again. A return therefore does not mean that accounts are unregistered, or that they will
// be.
void SIPPushManager::prepareSIPForInactivty(InactivityReason reason) {
    const char* fn = "prepareSIPForInactivty(reason:)";
    const std::string why = rawValue(reason);
    info("prepareSIPForInactivty reason " + why + " possible to unregister account (sip)", fn);
    info("if no calls are active all accounts will be unregistered", fn);
    if (auto pushed = lastPushDate()) {
        const auto since = platform::MainQueue::clock()->now() - *pushed;
        // The absolute value also covers a push date later than the clock's present time. Both
        // times come from the main queue's clock and can be compared.
        if (std::fabs(std::chrono::duration<double>(since).count()) < kRecentPushGuard) {
            SIPLogger::shared().warning(
                [] {
                    return "Will Not continue. Method will be executed in afterCall after 5 seconds after push. will "
                           "not unregister account (sip)";
                },
                fn);
            return;
        }
    }
    const auto accounts = environment_.allAccounts ? environment_.allAccounts() : std::vector<AccountPtr>{};
    if (accounts.empty()) {
        info("No Accounts listed. Nothing to do. will not unregister account (sip)", fn);
        return;
    }
    if (environment_.isOneExternalCallRegistered && environment_.isOneExternalCallRegistered()) {
        info("ExternnalCall is Active will not Deregister account", fn);
        return;
    }
    const auto state = applicationState();
    if (state != SIPAccountManager::AppState::background) {
        const std::string stateText = SIPAccountManager::text(state);
        // Only the reason background may go on while the state is not background. With the state
        // active, pushTimeout stops here but background continues.
        if (reason != InactivityReason::background) {
            info("Application State is not Background. currently " + stateText + " will not unregister account (sip)", fn);
            return;
        }
        info("Application State is not Background. currently " + stateText + " but reason was background. unregister account (sip)", fn);
    }
    auto self = shared_from_this();
    auto withCalls = [self, reason](std::size_t active) {
        if (active > 0) {
            info("There are " + std::to_string(active) +
                     " Calls active. will not prepare for Inactivity.will not unregister account (sip)",
                 "prepareSIPForInactivty(reason:)");
            return;
        }
        // Read again because the count may arrive later, when the earlier list no longer holds.
        // Each account is then withdrawn on its own, without waiting for the one before.
        const auto accounts = self->environment_.allAccounts ? self->environment_.allAccounts() : std::vector<AccountPtr>{};
        for (const auto& account : accounts) self->prepareSIPForInactivty(account, reason);
    };
    if (environment_.countActiveCalls) environment_.countActiveCalls(std::move(withCalls));
    else onWorker([withCalls] { withCalls(0); });
}

void SIPPushManager::prepareSIPForInactivty(const AccountPtr& account, InactivityReason reason) {
    const char* fn = "prepareSIPForInactivty(account:reason:)";
    const std::string prepare = "Will prepare Account " + std::to_string(account->pjsuaAccountId()) +
                                " for Inactiviy. Reason: " + rawValue(reason);
    info(prepare, fn);
    info("Did remove all Subscriptions", fn);
    info(prepare + ". Will Deregister Account.", fn);
    // A random mark that pairs this log line with the "done" line, since several accounts may be
    // deregistering at the same time.
    const std::string check = UUID::random().toString();
    info("Task check: " + check + " " + (account->hasRegistration() ? "true" : "false"), fn);
    // Without this hook the account's withdrawal ends here, and neither the transport reset nor
    // the timer that ends the push task is reached.
    if (!environment_.deregister) return;
    auto self = shared_from_this();
    environment_.deregister(account, [self, account, reason, check](Result<void> result) {
        info("Task check: done " + check, "prepareSIPForInactivty(account:reason:)");
        self->afterDeregistration(account, reason, std::move(result));
    });
}

// A failed deregistration resets the transport at once, without looking at the application state
// or the other accounts. A successful one first removes the subscriptions, waits, and resets only
// if the application is still in the background and no account is registered or registering.
void SIPPushManager::afterDeregistration(const AccountPtr& account, InactivityReason reason, Result<void> result) {
    const char* fn = "prepareSIPForInactivty(account:reason:)";
    const std::string why = rawValue(reason);
    auto self = shared_from_this();
    if (!result) {
        error("Error in Unregister Account SIP. " + result.error().description() + ". prepareReason: " + why, fn);
        account->setIgnoreNextAutoLoginAfterPJSUARestart(true);
        SIPEventHelper::shared().report(SIPEventHelper::Event::manualAccountTimeout);
        SIPLogger::shared().warning([] { return "PJR: On Account Timeout. No Restart Configured"; }, fn);
        resetAndFreeTCPTransport();
    } else {
        // The random part gives each account its own background task, so one account finishing
        // does not stop the task another still needs.
        const std::string name = "UnsubscribeSIP-" + UUID::random().toString();
        startBackgroundTask(name);
        auto afterUnsubscribe = [self, name, why] {
            const double wait = SIPSettings::shared().timeintervallForWaitingToResetTransport();
            info("Will Reset Transport in " + doubleText(wait), "prepareSIPForInactivty(account:reason:)");
            Dispatch::sleepForMain(wait, [self, name, why] {
                const char* fn = "prepareSIPForInactivty(account:reason:)";
                // Checked again because the application may have been opened while the
                // subscriptions were removed and the wait ran.
                if (self->applicationState() == SIPAccountManager::AppState::background) {
                    bool registered = false;
                    const auto accounts =
                        self->environment_.allAccounts ? self->environment_.allAccounts() : std::vector<AccountPtr>{};
                    // The reset is not limited to this account, so all are checked. If A finishes
                    // while B is still registered, A's timer leaves the transport alone; B's own
                    // timer can reset it later.
                    for (const auto& other : accounts) {
                        const auto state = other->registrationProgressInfo()->state();
                        if (state == AccountRegistrationInfoState::registered ||
                            state == AccountRegistrationInfoState::registrationInProgress) {
                            registered = true;
                        }
                    }
                    if (registered) error("There are currently registered accounts. will not reset.", fn);
                    else self->resetAndFreeTCPTransport();
                } else {
                    error("the app is not in background (any more). will not reset transport. prepareReason: " + why, fn);
                }
                // Reached on every branch above, so the task started before unsubscribing is ended
                // whether or not the transport was reset.
                self->stopBackgroundTask(name);
            });
        };
        if (environment_.unsubscribeAll) environment_.unsubscribeAll(std::move(afterUnsubscribe));
        else afterUnsubscribe();
    }
    // Scheduled after success and failure alike. unregisterAfterTimeout() stops the same task by
    // its own timer, so the stop can be requested twice.
    Dispatch::sleepForMain(SIPSettings::shared().timeintervallForEndingPushBackgroundtask(),
                           [self] { self->stopBackgroundTask(kBackgroundTaskNamePush); });
}

void SIPPushManager::resetAndFreeTCPTransport() {
    SIPLogger::shared().warning([] { return "PJR: Will Reset Transport. (RCH)"; }, "resetAndFreeTCPTransport()");
    SIPEventHelper::shared().report(SIPEventHelper::Event::resetAndFreeTCPTransport);
    if (environment_.resetTransports) environment_.resetTransports();
}

// Leaves the audio session alone in CallKit mode, during a restart, and while a call is active.
// Unmuting and the delayed onAfterCall() follow in each of these cases. The call count comes
// through a callback, so do not rely on the session being deactivated before the unmuting starts.
void SIPPushManager::deactivateAudioSessionAfterCall() {
    const char* fn = "deactivateAudioSessionAfterCall()";
    if (!SIPSettings::shared().callKitMode()) {
        const bool restarting = environment_.restartInProgress ? environment_.restartInProgress()
                                                               : SIPRuntimeManager::restartUnderWay();
        if (restarting) {
            error("Will Not Deactivate AudioSession on Restart. Feature is not Active", fn);
        } else if (environment_.countActiveCalls) {
            auto self = shared_from_this();
            environment_.countActiveCalls([self](std::size_t active) {
                if (active > 0) {
                    info("ALog: Will not deactivate AudioSession. Call still active", "deactivateAudioSessionAfterCall()");
                    return;
                }
                error("No Active Calls. Will Deactivate Audio Session", "deactivateAudioSessionAfterCall()");
                if (self->environment_.deactivateAudioSession) self->environment_.deactivateAudioSession();
            });
        }
    }
    unmuteAfterCall();
    auto self = shared_from_this();
    Dispatch::sleepForMain(kAfterCallDelay, [self] { self->onAfterCall(); });
}

// The mute state is tested by the caller, the calls later on the worker, so a call that has begun
// in between keeps the microphone muted. A missing call counter is taken as no calls.
void SIPPushManager::unmuteAfterCall() {
    if (!environment_.isMuted || !environment_.isMuted()) return;
    auto self = shared_from_this();
    onWorker([self] {
        const std::size_t calls = self->environment_.countAllCalls ? self->environment_.countAllCalls() : 0;
        if (calls > 0) return;
        info("Will unmute after Ccall is ended", "unmuteAfterCall()");
        if (self->environment_.unmute) self->environment_.unmute();
    });
}

// Runs kAfterCallDelay after the end of a call, reading the state only then. The guards of
// prepareSIPForInactivty() still apply, so a new call or a recent push prevents the withdrawal.
void SIPPushManager::onAfterCall() {
    const auto state = applicationState();
    error(std::string("On After Call ") + SIPAccountManager::text(state), "onAfterCall()");
    if (state == SIPAccountManager::AppState::background) {
        info("AfterCallWithCompletion after 0.75 seconds. Application in Background. -> backgroundNotification",
             "onAfterCall()");
        prepareSIPForInactivty(InactivityReason::afterCall);
    }
}

}  // namespace sip
