#include "app/Service/PEPStateManager.h"

namespace app {

PEPStateManager& PEPStateManager::shared() {
    static PEPStateManager* manager = new PEPStateManager;  // kept for the life of the process
    return *manager;
}

void PEPStateManager::handlePEPStateCouldHaveChanged(const std::string& user, const std::string& ownUser,
                                                     const PresenceRead& read,
                                                     std::function<void(std::optional<dazererkit::PEPState>)> completion) {
    if (!completion) completion = [](std::optional<dazererkit::PEPState>) {};
    if (!read || user.empty()) {
        completion(std::nullopt);
        return;
    }
    const bool own = user == ownUser;
    read(user, [this, own, completion = std::move(completion)](std::optional<dazererkit::PEPState> state) {
        if (state && own) ownPepState.send(*state);
        completion(state);
    });
}

}  // namespace app
