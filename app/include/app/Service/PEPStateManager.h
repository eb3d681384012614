#pragma once
// The process-wide presence manager, as far as the shell reads it: the
// user's own presence, published with its current value on subscription.
// The per-user publishers come with the presence subsystem. Threads: any.

#include <functional>
#include <optional>
#include <string>

#include "DazErerKit/PEPState.h"
#include "platform/CurrentValueSubject.h"

namespace app {

class PEPStateManager {
public:
    static PEPStateManager& shared();

    platform::CurrentValueSubject<dazererkit::PEPState> ownPepState{dazererkit::PEPState{}};

    // The chat engine's read of a user's presence record; its completion
    // gets none on any failure (also while not connected).
    using PresenceRead =
        std::function<void(const std::string&, std::function<void(std::optional<dazererkit::PEPState>)>)>;
    // Re-reads the user's presence and publishes what it brought for the own
    // user (`ownUser`) as ownPepState; the completion gets the re-read
    // state or none. Any thread; the completion on the read's thread.
    void handlePEPStateCouldHaveChanged(const std::string& user, const std::string& ownUser, const PresenceRead& read,
                                        std::function<void(std::optional<dazererkit::PEPState>)> completion);

private:
    PEPStateManager() = default;
};

}  // namespace app
