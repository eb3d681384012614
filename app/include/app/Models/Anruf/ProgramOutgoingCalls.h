#pragma once
// The outgoing calls as the program wires them: desktop, the desktop's
// "tel:" handler through Qt (never this program), the keychain's telephony
// switch, the stored CTI device, the "outgoingCall" throttle, the main and
// global queues, the event tracker, and the service object and SIP layer.

#include <memory>

#include "app/Models/Anruf/OutgoingCallManager.h"

namespace app {

class QVServiceManager;

OutgoingCallManager::Environment makeProgramOutgoingCallEnvironment(std::weak_ptr<QVServiceManager> service,
                                                                    std::shared_ptr<AlertPresenterLink> alerts,
                                                                    std::shared_ptr<qvlogging::Logger> logger);

}  // namespace app
