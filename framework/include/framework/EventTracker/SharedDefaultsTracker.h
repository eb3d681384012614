#pragma once
// The queueing executor: appends each event to the shared queue (the
// setting "cachedEvents"), atomically across processes.

#include "framework/EventTracker/EventTracker.h"

namespace framework {

class SharedDefaultsTracker : public EventTrackerExecuter {
public:
    void trackEvent(const CodableEvent& event) override;
};

}  // namespace framework
