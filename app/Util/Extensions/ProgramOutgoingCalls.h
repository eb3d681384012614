#pragma once
// The outgoing calls as the program wires them: desktop, the desktop's
// "tel:" handler through Qt (never this program), the keychain's telephony
// switch, the stored CTI device, the PBX participants of the contact index,
// the "outgoingCall" throttle, the main and global queues, the event
// tracker, the call screens' name cache, and the service object and SIP layer.

#include <memory>
#include <optional>
#include <string>

#include "app/Models/Anruf/OutgoingCallManager.h"

namespace framework {
class Contact;
}

namespace app {

class QVServiceManager;

// Where a direct call to a short number goes: the first of the PBX
// participant's numbers labelled `external`, in the participant's order,
// pretty-printed; none without a participant or such a number.
std::optional<std::string> participantExternalNumber(const framework::Contact* participant);

OutgoingCallManager::Environment makeProgramOutgoingCallEnvironment(std::weak_ptr<QVServiceManager> service,
                                                                    std::shared_ptr<AlertPresenterLink> alerts,
                                                                    std::shared_ptr<qvlogging::Logger> logger);

}  // namespace app
