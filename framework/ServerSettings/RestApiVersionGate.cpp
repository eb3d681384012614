/*
 * Hands the manager a callback that reads the stored API version when it is called, rather than
 * fixing the value at connection time.
 */
#include "framework/ServerSettings/RestApiVersionGate.h"

#include "VelistoRestConnector/RestControllerManager.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

void connectApiVersionGate(velisto::RestControllerManager& manager,
                           const CodableDefault<std::int64_t>& restControllerManagerVersion) {
    manager.setStoredApiVersionSource(
        [setting = restControllerManagerVersion.projectedValue()] { return setting.wrappedValue(); });
}

}  // namespace framework
