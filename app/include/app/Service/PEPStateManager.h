#pragma once
// The process-wide presence manager, as far as the shell reads it: the
// user's own presence, published with its current value on subscription.
// The per-user publishers come with the presence subsystem. Threads: any.

#include "DazErerKit/PEPState.h"
#include "platform/CurrentValueSubject.h"

namespace app {

class PEPStateManager {
public:
    static PEPStateManager& shared();

    platform::CurrentValueSubject<dazererkit::PEPState> ownPepState{dazererkit::PEPState{}};

private:
    PEPStateManager() = default;
};

}  // namespace app
