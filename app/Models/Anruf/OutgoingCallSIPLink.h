#pragma once
// The program's link of the outgoing calls to the service object (account
// registration, authentication info, CTI over REST) and to the SIP layer's
// shared account and call managers.

#include <memory>

#include "app/Models/Anruf/OutgoingCallManager.h"

namespace app {

class QVServiceManager;

std::shared_ptr<OutgoingCallSIPLink> makeSharedOutgoingCallSIPLink(std::weak_ptr<QVServiceManager> service);

}  // namespace app
