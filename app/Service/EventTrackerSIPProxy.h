#pragma once
// Turns the SIP layer's diagnostic events into usage events: each event goes
// to the event tracker as "SIP_" followed by its name, with its metadata (an
// empty map when none came) and the flag `no`. Runs on the reporting thread
// and adds no locking. The program sets the one instance as the SIP event
// helper's delegate at launch.

#include <memory>

#include "pjsipkit/SIPEventHelper.h"

namespace app {

class EventTrackerSIPProxy final : public sip::SIPEventHelperDelegate {
public:
    // The process-wide instance, made on first use.
    static const std::shared_ptr<EventTrackerSIPProxy>& shared();

    void eventHelper(sip::SIPEventHelper& helper, sip::SIPEventHelperEvent event,
                     const std::optional<sip::SIPEventMetadata>& metadata) override;
};

}  // namespace app
