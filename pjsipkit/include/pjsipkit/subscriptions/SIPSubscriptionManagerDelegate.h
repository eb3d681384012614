#pragma once
// The application's receiver of buddy states.

#include <pjsipkit/subscriptions/SIPSubscriptionManagerBuddyState.h>

#include <string>

namespace sip {

class SIPSubscriptionManager;

class SIPSubscriptionManagerDelegate {
public:
    virtual ~SIPSubscriptionManagerDelegate() = default;
    // Once per engine report for a known, non-empty number, on the thread the
    // engine reported on (the SIP worker thread); nothing waits for it.
    virtual void subscribtinManager(SIPSubscriptionManager& manager, SIPSubscriptionManagerBuddyState state,
                                    const std::string& number) = 0;
};

}  // namespace sip
