#include "app/Service/PEPStateManager.h"

namespace app {

PEPStateManager& PEPStateManager::shared() {
    static PEPStateManager* manager = new PEPStateManager;  // kept for the life of the process
    return *manager;
}

}  // namespace app
