/*
 * Stores the automatic-send choice for crash reports, through the settings manager if there is one
 * and locally otherwise.
 */
#include "app/Service/CrashReporting/CrashChoiceStore.h"

#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

void storeCrashAutoSend(const std::shared_ptr<QVServiceManager>& service, framework::SharedDefaults& localSettings) {
    // A missing service and a service without a settings manager take the same local path.
    auto settings = service ? service->settingsManager() : nullptr;
    if (!settings) {
        localSettings.appCenterCrashSetting.setWrappedValue(framework::CrashSendSetting::autoSend);
        return;
    }
    // The empty callback means the outcome is not reported to the caller.
    settings->update(framework::CrashSendSetting::autoSend, [](auto) {});
}

}  // namespace app
