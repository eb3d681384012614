/*
 * Adapts the phone-state subscription interface to the SIP layer's shared account and subscription
 * managers. The adapter keeps no state: each call fetches the shared manager again, and callers
 * name a subscription by its number.
 */
#include "app/Service/CallControlLinks.h"
#include "pjsipkit/accounts/Account.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/subscriptions/SIPSubscriptionManager.h"
#include "platform/GlobalQueue.h"

namespace app {
namespace {

class SIPLayerPhoneStateLink final : public PhoneStateSubscriptionLink {
public:
    void defaultAccountIsRegistered(std::function<void(bool)> completion) override {
        // Asked from a background queue; the answer arrives where the account manager completes.
        platform::GlobalQueue::async([completion = std::move(completion)] {
            sip::SIPAccountManager::shared()->defaultAccount([completion](sip::Result<sip::SIPAccountManager::AccountPtr> result) {
                // A failed result or a null account is reported as false; the order of the tests
                // protects the dereferences.
                completion(result && result.value() && result.value()->hasRegistration());
            });
        });
    }
    void becomeDelegate(std::weak_ptr<sip::SIPSubscriptionManagerDelegate> delegate) override {
        sip::SIPSubscriptionManager::shared()->setDelegate(std::move(delegate));
    }
    // The number is resolved by the same call that update uses, and the result is dereferenced
    // unchecked, so it must yield a subscription.
    Target targetState(const std::string& number) override {
        return sip::SIPSubscriptionManager::shared()->generateOrGetSubscription(number)->targetState();
    }
    void update(const std::string& number, Target target, std::function<void(sip::Result<void>)> completion) override {
        auto manager = sip::SIPSubscriptionManager::shared();
        manager->update(manager->generateOrGetSubscription(number), target, std::move(completion));
    }
};

}  // namespace

std::shared_ptr<PhoneStateSubscriptionLink> makeSIPLayerPhoneStateLink() { return std::make_shared<SIPLayerPhoneStateLink>(); }

}  // namespace app
