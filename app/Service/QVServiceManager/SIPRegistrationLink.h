#pragma once
// What the service object's SIP registration uses of the SIP layer: the
// account manager's additions, removals and default account, the call
// manager's "a call is active", and the codec manager's only-codec choice.
// The program takes the layer's shared managers (SIPLayerRegistrationLink);
// unit tests of the request logic put a recording fake in its place.

#include <functional>
#include <memory>
#include <string>

#include "pjsipkit/Result.h"
#include "pjsipkit/accounts/Account.h"
#include "pjsipkit/accounts/SIPAccountConfig.h"

namespace app {

class SIPRegistrationLink {
public:
    using AccountPtr = std::shared_ptr<sip::Account>;
    using AccountCompletion = std::function<void(sip::Result<AccountPtr>)>;
    using Completion = std::function<void(sip::Result<void>)>;

    virtual ~SIPRegistrationLink() = default;
    virtual bool isOneCallActive() = 0;
    // Adds the account, removing all others; no expiration rule.
    virtual void addAccount(sip::SIPAccountConfig config, AccountCompletion completion) = 0;
    virtual void removeAllAccounts(Completion completion) = 0;
    virtual void defaultAccount(AccountCompletion completion) = 0;
    // Leaves the stack with `codecID` as its only codec (the empty text
    // keeps the stack's codecs); the completion runs when applied.
    virtual void setOnlyCodec(std::string codecID, std::function<void()> completion) = 0;
    // Re-invites the active calls (after a codec change).
    virtual void reinviteActiveCalls() = 0;
    // Tells the account manager that connectivity changed (re-registers
    // the default account when back).
    virtual void handleConnectionChanged(bool isConnected) = 0;
};

// The SIP layer's shared account, call and codec managers.
std::shared_ptr<SIPRegistrationLink> makeSIPLayerRegistrationLink();

}  // namespace app
