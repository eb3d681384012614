/*
 * Forwards each SIP-layer event to the usage-event tracker under a prefixed name, through one
 * shared, stateless object.
 */
#include "app/Service/EventTrackerSIPProxy.h"

#include <string>

#include "framework/EventTracker/EventTracker.h"

namespace app {

const std::shared_ptr<EventTrackerSIPProxy>& EventTrackerSIPProxy::shared() {
    // Initialisation of a local static is thread-safe, so concurrent first calls still get the
    // same instance.
    static const std::shared_ptr<EventTrackerSIPProxy> instance = std::make_shared<EventTrackerSIPProxy>();
    return instance;
}

void EventTrackerSIPProxy::eventHelper(sip::SIPEventHelper&, sip::SIPEventHelperEvent event,
                                       const std::optional<sip::SIPEventMetadata>& metadata) {
    framework::EventTracker::trackEvent(std::string("SIP_") + event.name(), metadata.value_or(sip::SIPEventMetadata{}),
                                        framework::EventTracker::Flag::no);
}

}  // namespace app
