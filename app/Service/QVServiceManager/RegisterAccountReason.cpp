#include "app/Service/QVServiceManager/RegisterAccountReason.h"

namespace app {

std::string rawValue(RegisterAccountReason reason) {
    using R = RegisterAccountReason;
    switch (reason) {
        case R::didBecomeActive: return "didBecomeActive";
        case R::willEnterForeground: return "willEnterForeground";
        case R::userActivityStartCall: return "userActivityStartCall";
        case R::userInteractionDataChange: return "userInteractionDataChange";
        case R::unregister: return "unregister";
        case R::loadedSIPData: return "loadedSIPData";
        case R::retryCallActive: return "retryCallActive";
        case R::retryError: return "retryError";
        case R::appStart: return "appStart";
        case R::manualErrorRetry: return "manualErrorRetry";
        case R::missingCredentialsRetry: return "missingCredentialsRetry";
        case R::push: return "push";
        case R::settingChange: return "settingChange";
    }
    return "";
}

double throttleInterval(RegisterAccountReason reason) {
    using R = RegisterAccountReason;
    switch (reason) {
        case R::didBecomeActive:
        case R::willEnterForeground:
        case R::userActivityStartCall:
        case R::appStart:
        case R::push: return 3.0;
        case R::retryCallActive:
        case R::retryError:
        case R::manualErrorRetry:
        case R::missingCredentialsRetry: return 1.5;
        case R::userInteractionDataChange:
        case R::unregister:
        case R::loadedSIPData:
        case R::settingChange: return 0.2;
    }
    return 3.0;
}

bool carriesAccountChange(RegisterAccountReason reason) {
    using R = RegisterAccountReason;
    return reason == R::userInteractionDataChange || reason == R::unregister || reason == R::loadedSIPData ||
           reason == R::settingChange;
}

}  // namespace app
