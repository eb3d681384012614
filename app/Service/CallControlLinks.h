#pragma once
// The program's wiring of call control to the services below it: the SIP
// event receiver's calls into the service object, the log sender and the
// background bookkeeping, and the phone-state manager's calls into the SIP
// layer's shared account and subscription managers.

#include <functional>
#include <memory>

#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Service/SIPDelegateHandler.h"

namespace app {

class QVServiceManager;
class LogSendHelper;

struct ServiceManagerDelegateLinkOptions {
    std::shared_ptr<LogSendHelper> logSendHelper;  // none: dumps are only logged
    // The background fetch of calls and voicemails (none: not scheduled).
    std::function<void(double afterSeconds)> performFetch;
    // The program's normal termination.
    std::function<void()> terminate;
};

std::shared_ptr<SIPDelegateServiceLink> makeServiceManagerDelegateLink(std::weak_ptr<QVServiceManager> service,
                                                                       ServiceManagerDelegateLinkOptions options);

// The SIP layer's shared account and subscription managers.
std::shared_ptr<PhoneStateSubscriptionLink> makeSIPLayerPhoneStateLink();

}  // namespace app
