// The receiver's account-manager role: registration results into the SIP
// error state, silent retries of refused credentials, the failure alert.

#include <chrono>

#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/Service/SIPDelegateHandler.h"
#include "app/Util/DateDebugDescription.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/L10n/L10n.h"
#include "pjsipkit/UUID.h"
#include "pjsipkit/accounts/Account.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

// The explicit cast is needed because a duration counted in double does not convert implicitly to
// one with integer ticks; fractions of a second below the clock's tick are cut off.
platform::Clock::duration registrationDelay(double seconds) {
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// A null account is dropped here, leaving the error state and the 401 counter as they were.
void SIPDelegateHandler::acccountMangagerDidUpdateRegistration(sip::SIPAccountManager&,
                                                               const std::shared_ptr<sip::Account>& account) {
    if (account) didUpdateRegistration(account->status(), account->hasRegistration(), account->lastErrorStatus());
}

void SIPDelegateHandler::acccountMangagerRegistrationInProgress(sip::SIPAccountManager&, const std::shared_ptr<sip::Account>&) {
    setSIPState(AppErrorState::inProgress);
}

void SIPDelegateHandler::setSIPState(AppErrorState state) {
    if (env_.errors) env_.errors->set(state, AppErrorStateStore::Key::sip);
}

// A refusal with 401 passes through two stages: the range chain first sets the error state, then
// the separate 401 block picks a silent retry, an alert or just a log line.
void SIPDelegateHandler::didUpdateRegistration(int status, bool hasRegistration, int lastErrorStatus) {
    log().infoLC(std::string("hasRegistration: ") + (hasRegistration ? "true" : "false") +
                 " status: " + std::to_string(status) + " ");
    // Zero and negative values land here too, and the 401 counter keeps its value.
    if (status <= 199) {
        setSIPState(AppErrorState::inProgress);
    } else if (status <= 299) {
        // Only a 2xx result resets the count, so a 503 between two refusals does not grant new
        // silent retries.
        missingCredentialsErrorCounter_ = 0;
        // Just the exact pair of 200 and no registration counts as logged out; a 202 without
        // registration still sets ok.
        if (status != 200 || hasRegistration) {
            setSIPState(AppErrorState::ok);
            env_.service->updateReadableName([service = env_.service] {
                qvrsimpleui::SimpleThrotteler::throttle(kAccountLogThrottleKey, 3600,
                                                        {qvrsimpleui::SimpleThrotteler::ActionTime::atStart},
                                                        [service] { service->logCurrentAccounts(); });
            });
        } else {
            setSIPState(AppErrorState::notLogedIn);
            env_.service->clearLastSIPRegisterTryDate();
        }
    } else {
        setSIPState(AppErrorState::error);
    }

    if (status == 401) {
        log().errorLC("Error in Register account with error 401 " + std::to_string(lastErrorStatus));
        // The count stops at its maximum, since wrapping round to 0 would start the silent retries
        // again.
        if (missingCredentialsErrorCounter_ < UINT16_MAX) ++missingCredentialsErrorCounter_;
        // The queued blocks hold the handler weakly, so a retry or alert that comes due after its
        // destruction does nothing. This needs a handler owned by a shared_ptr; otherwise the weak
        // pointer is empty from the start.
        std::weak_ptr<SIPDelegateHandler> weak = weak_from_this();
        // With a maximum of 2, the first and second 401 each schedule a retry after 3 seconds; the
        // third and later ones reach the branch that may alert.
        if (missingCredentialsErrorCounter_ <= kMissingCredentialsErrorCounterMaxValue) {
            platform::MainQueue::asyncAfter(registrationDelay(kMissingCredentialsRetryInterval), [weak] {
                if (auto self = weak.lock()) self->env_.service->registerSIPAccount(RegisterAccountReason::missingCredentialsRetry);
            });
        } else {
            // With no stored date the distant past is used, so the comparison below lets the alert
            // through.
            const auto until = settings().ignoreSIPAuthenticationErrorsUntil.wrappedValue().value_or(framework::Date::distantPast());
            if (until.timeIntervalSinceReferenceDate < env_.now().timeIntervalSinceReferenceDate) {
                platform::MainQueue::async([weak, lastErrorStatus] {
                    if (auto self = weak.lock()) self->showRegistrationFailedAlert(lastErrorStatus);
                });
            } else {
                log().infoLC("Ignoring Registration Error until " + dateDebugDescription(until));
            }
        }
    }

    // This depends on the flag alone, not on the status, so it also runs after an error while the
    // account still reports a registration.
    if (hasRegistration && env_.reloadPhoneStates) {
        platform::MainQueue::async([reload = env_.reloadPhoneStates] { reload(); });
    }
}

void SIPDelegateHandler::showRegistrationFailedAlert(int lastErrorStatus) {
    using Style = AlertAction::Style;
    if (!env_.alerts) return;
    std::weak_ptr<SIPDelegateHandler> weak = weak_from_this();
    if (lastErrorStatus == kInvalidRealmError) {
        // The stack cannot recover from this realm error without a restart;
        // the program ends through its normal termination so the light, the
        // chat session and the stores are closed properly.
        AlertModel alert{framework::L10n::sipRegistrationFailed(), "Please Restart App.",
                         {AlertAction{framework::L10n::ok(), Style::cancel, [weak](const AlertAction&) {
                             framework::EventTracker::trackEvent(framework::EventTracker::Event::errorInvalidRealm,
                                                                 framework::EventTracker::sipMetaData(),
                                                                 framework::EventTracker::Flag::no);
                             if (auto self = weak.lock()) self->env_.service->terminateApplication();
                         }}}};
        // A new random tag is used each time, unlike the fixed tag of the ordinary alert; the
        // return keeps that second alert from following.
        env_.alerts->present(std::move(alert), sip::UUID::random().toString(), true);
        return;
    }
    AlertModel alert{framework::L10n::sipRegistrationFailed(), framework::L10n::sipRegistrationFailure(), {}};
    alert.actions.push_back(AlertAction{framework::L10n::ignore(), Style::cancel, [weak](const AlertAction&) {
        auto self = weak.lock();
        if (!self) return;
        auto until = self->env_.now();
        // The pause lasts one hour and leaves the 401 counter alone, so the first 401 after it
        // alerts at once unless a 2xx came in between.
        until.timeIntervalSinceReferenceDate += 3600;
        self->settings().ignoreSIPAuthenticationErrorsUntil.setWrappedValue(until);
    }});
    alert.actions.push_back(AlertAction{framework::L10n::requestDataAgain(), Style::defaultStyle, [weak](const AlertAction&) {
        auto self = weak.lock();
        if (!self) return;
        const auto user = self->env_.service->accountForRegisterUserName();
        // The empty check must come first, because size() - 1 would wrap round on an empty name.
        // For "abc1" the suffix is looked up from "1".
        if (!user || user->empty()) return;
        const auto suffix = framework::accountSuffixFromRawValue(user->substr(user->size() - 1));
        if (!suffix) return;
        platform::MainQueue::asyncAfter(registrationDelay(1.0), [weak, suffix = *suffix] {
            if (auto strong = weak.lock()) strong->env_.service->requestSIPDataInBackground(suffix);
        });
    }});
    alert.actions.push_back(AlertAction{framework::L10n::dontUseSip(), Style::defaultStyle, [weak](const AlertAction&) {
        auto self = weak.lock();
        if (!self) return;
        self->env_.service->registerSIPAccount(RegisterAccountReason::unregister);
        // The completion captures the logger rather than the handler, so it can still log once the
        // handler is gone.
        self->env_.service->removeMobileSipProvisioning(true, [logger = self->env_.logger](std::optional<std::string> error) {
            logger->error("Error removing sip provisining " + (error ? *error : std::string("nil")));
        });
    }});
    env_.alerts->present(std::move(alert), kRegistrationFailedTag, false);
}

}  // namespace app
