// The engine's registration events: account refresh, state mapping,
// `connected` and the delegate.

#include <pjsipkit/accounts/SIPAccountManager.h>

#include "AccountsLog.h"

#include <pjsipkit/SIPStack.h>
#include <pjsipkit/accounts/SIPAccountManagerDelegate.h>

namespace sip {

using namespace accountslog;
using State = AccountRegistrationInfoState;

// Turns the engine's account handle into its id. Without an engine the id is -1, which the
// overload below treats as an unknown account: it returns 1 and changes nothing.
int SIPAccountManager::onAccountState(LinphoneAccount* account, const PjsuaRegInfo& info) {
    SIPStack* engine = stack();
    return onAccountState(engine ? engine->accountIdOf(account) : -1, info);
}

void SIPAccountManager::refreshAccountInfos(Account& account) {
    SIPStack* engine = stack();
    const std::int32_t id = account.pjsuaAccountId();
    if (!engine || !engine->accountIsValid(id)) return;
    auto read = engine->accountInfo(id);
    if (!read) {
        warning("Error in Parsing Infos", "refreshAccountInfos()");
        return;
    }
    account.refreshInfos(read.value());
}

int SIPAccountManager::onAccountState(std::int32_t accountId, const PjsuaRegInfo& event) {
    static constexpr const char* kFunction = "onAccountState(withAcc_id:info:)";
    info("-> " + std::to_string(accountId), kFunction);
    AccountPtr account = accountId < 0 ? nullptr : accountWithAccountID(accountId);
    if (!account) return 1;
    // Takes the engine's current values into the account first, since what follows reports on this
    // account.
    refreshAccountInfos(*account);
    // `connected` follows the engine's news before the state change below
    // runs the waiting completions, so they read it up to date.
    setConnectedFromAccounts();
    {
        // The lock covers the state change, and with it the completions that change runs. It is
        // released before the delegate is called.
        std::lock_guard lock(account->objectLock());
        const bool has200Code = event.code >= 200 && event.code <= 299;
        verbose("Account State expiration: " + std::to_string(event.expiration) + " status:" +
                    std::to_string(event.code) + " has200Code: " + yesNo(has200Code),
                kFunction);
        auto tracker = account->registrationProgressInfo();
        // Code 200 with expiration 3600 gives registered, 200 with 0 gives unRegistered, 408 gives
        // errorTimeout and 403 gives errorDefaultSIP. Codes below 200 and from 300 to 399 leave
        // the state as it is, so waiters go on waiting.
        if (has200Code && event.expiration > 0) {
            info("Account is now Registered. Seems to be 200", kFunction);
            // Only the change into registered runs the hook; a repeated 200 for an account already
            // registered does not.
            if (tracker->state() != State::registered) {
                info("Will handle Subscrptions after entering foreground", kFunction);
                if (auto hook = hooks().refreshSubscriptionsAfterRegisterInForground) hook();
            }
            tracker->setState(State::registered);
        } else if (has200Code) {
            info("Account is now Unregistered", kFunction);
            tracker->setState(State::unRegistered);
        } else if (event.code == 408) {
            info("Timeout with code 408", kFunction);
            tracker->setState(State::errorTimeout);
        } else if (event.code >= 400) {
            tracker->setState(State::errorDefaultSIP);
        }
    }
    if (auto receiver = delegate()) receiver->acccountMangagerDidUpdateRegistration(*this, account);
    return 1;
}

// One registered account is enough for true. An empty list gives false, so removing the last
// account also ends `connected`.
void SIPAccountManager::setConnectedFromAccounts() {
    bool any = false;
    for (const auto& account : allAccounts()) any = any || account->hasRegistration();
    // Subscribers see changes only.
    if (any != connected_.value()) connected_.send(any);
}

}  // namespace sip
