// The write side: a setting goes to the server first and is stored locally
// only after the server accepted it.
#include "../UserDefaults/FrameworkLog.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/SettingsControllerRestController.h"
#include "framework/ServerSettings/ServerSettingReaders.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

namespace {

using velisto::ProvisionSettingModelValueType;
using Settings = std::vector<velisto::ProvisionSettingResponseDTO>;

// The type each key travels with. Like keys differ ("chatStatusFixed" is a
// string, "imautoonphone" a boolean), as the server expects them.
ProvisionSettingModelValueType valueType(VelistoFavoritenKey key) {
    // A key without its own case travels as a string. That includes enableSRTP and
    // decryptMessagesIniOSExtension, although their values are "true" or "false", so a new boolean
    // or integer key needs a case here.
    switch (key) {
        case VelistoFavoritenKey::imAutoOnPhone:
        case VelistoFavoritenKey::showInProgressMobile:
        case VelistoFavoritenKey::imcanseemystatewithoutrequest:
        case VelistoFavoritenKey::imSubscriptionsAllowCustomerWide:
            return ProvisionSettingModelValueType::boolean;
        case VelistoFavoritenKey::maxinternlength:
        case VelistoFavoritenKey::imFeatureMode:
            return ProvisionSettingModelValueType::integer;
        default:
            return ProvisionSettingModelValueType::string;
    }
}

// The lower-case spelling matters, since isTrue on the read side accepts nothing else.
const char* text(bool value) { return value ? "true" : "false"; }

// On success stores the value, then completes; a failure passes unchanged.
template <class Store>
ServerSettingsManager::WriteCompletion storingOnSuccess(Store store, ServerSettingsManager::WriteCompletion completion) {
    // Both callables are moved into the returned closure, because the server's answer can arrive
    // after the calling method has returned.
    return [store = std::move(store), completion = std::move(completion)](ServerSettingsManager::WriteResult result) {
        // The result is tested and the value stored before the result is moved on, so a completion
        // that reads the setting already sees the new value.
        if (result) store();
        completion(std::move(result));
    };
}

}  // namespace

// Posts one key and value and reports through the completion, without touching the local settings
// itself. The update methods add the local write by wrapping their completion in storingOnSuccess.
void ServerSettingsManager::setSettingsValue(const std::string& value, VelistoFavoritenKey forBackendKey,
                                             bool ignoreMissingKeyOnServerError, WriteCompletion completion) {
    auto rest = currentRestControllerManager();
    // Without a rest manager the completion runs before this method returns, so callers must be
    // ready for a synchronous failure.
    if (!rest) {
        completion(WriteResult(QVServiceManagerError::noUserData()));
        return;
    }
    // The log line names the key but leaves out the value. toString gives the log name, while the
    // request below uses rawValue, and the two can differ.
    detail::frameworkLog().info(std::string("update settings value for key: ") + toString(forBackendKey));
    velisto::ProvisionSettingUpdatesRequestDTO request;
    request.provisionSettings.push_back({rawValue(forBackendKey), value, valueType(forBackendKey)});
    rest->settingsControllerRestController()->postProvisionedSettings(
        request, velisto::ProvisionSettingModelSettingType::setting,
        [forBackendKey, ignoreMissingKeyOnServerError, completion = std::move(completion)](
            velisto::RestResult<Settings> answer) {
            if (!answer) {
                auto error = QVServiceManagerError::netServiceError(answer.error());
                detail::frameworkLog().error("error Posting value: " + error.localizedDescription());
                completion(WriteResult(std::move(error)));
                return;
            }
            // The answer lists settings, and unless the caller opted out, the posted key has to be
            // among them for the write to count as accepted. Only its presence is checked, not its
            // value. The call is qualified because the parameter named value hides the function.
            if (!ignoreMissingKeyOnServerError && !framework::value(forBackendKey, answer.value())) {
                completion(WriteResult(QVServiceManagerError::couldNotSaveSettingsValueToServer()));
                return;
            }
            completion(WriteResult());
        });
}

void ServerSettingsManager::update(CrashSendSetting appCenterCrashSetting, WriteCompletion completion) {
    // The closure holds a shared pointer so the manager is still there when the answer comes.
    // shared_from_this requires that the manager is already owned by a shared_ptr. The other
    // setters rely on the same rule.
    auto self = shared_from_this();
    setSettingsValue(std::string(rawValue(appCenterCrashSetting)), VelistoFavoritenKey::crashReportingSetting, true,
                     storingOnSuccess([self, appCenterCrashSetting] {
                         self->defaults().appCenterCrashSetting.setWrappedValue(appCenterCrashSetting);
                     }, std::move(completion)));
}

void ServerSettingsManager::updateStatusFixed(bool statusFixed, WriteCompletion completion) {
    auto self = shared_from_this();
    // Passing false makes this the strict case: if the answer lacks "chatStatusFixed", the
    // completion gets an error and the local flag stays as it was.
    setSettingsValue(text(statusFixed), VelistoFavoritenKey::statusFixedOnServer, false,
                     storingOnSuccess([self, statusFixed] { self->defaults().statusFixed.setWrappedValue(statusFixed); },
                                      std::move(completion)));
}

void ServerSettingsManager::updateDecryptMessagesIniOSExtension(bool decrypt, WriteCompletion completion) {
    auto self = shared_from_this();
    setSettingsValue(text(decrypt), VelistoFavoritenKey::decryptMessagesIniOSExtension, true,
                     storingOnSuccess(
                         [self, decrypt] { self->defaults().decryptMessagesIniOSExtension.setWrappedValue(decrypt); },
                         std::move(completion)));
}

// Because the new value is stored locally on success, a later applyValueTable that receives the
// same value finds no difference and does not raise sipSettingsChanged for it.
void ServerSettingsManager::updateEnableSRTP(bool enableSRTP, WriteCompletion completion) {
    auto self = shared_from_this();
    setSettingsValue(text(enableSRTP), VelistoFavoritenKey::enableSRTP, true,
                     storingOnSuccess([self, enableSRTP] { self->defaults().enableSRTP.setWrappedValue(enableSRTP); },
                                      std::move(completion)));
}

// The key and the local setting have different names: the value is sent as showInProgressMobile
// and kept in exp_showInProgressIndicator, the same pair applyValueTable uses.
void ServerSettingsManager::updateExp_showInProgressIndicator(bool show, WriteCompletion completion) {
    auto self = shared_from_this();
    setSettingsValue(text(show), VelistoFavoritenKey::showInProgressMobile, true,
                     storingOnSuccess([self, show] { self->defaults().exp_showInProgressIndicator.setWrappedValue(show); },
                                      std::move(completion)));
}

void ServerSettingsManager::setMirrorOnPhoneToIM(bool mirror, WriteCompletion completion) {
    auto self = shared_from_this();
    setSettingsValue(text(mirror), VelistoFavoritenKey::imAutoOnPhone, true,
                     storingOnSuccess([self, mirror] { self->defaults().mirrorOnPhoneToIM.setWrappedValue(mirror); },
                                      std::move(completion)));
}

// One setting is spread over two server keys, so this builds its own request instead of using
// setSettingsValue, which carries a single key. Both go in one post, and the local value is
// written once for the pair.
void ServerSettingsManager::setRosterAckSetting(RosterAckSetting rosterAckSetting, WriteCompletion completion) {
    auto rest = currentRestControllerManager();
    if (!rest) {
        completion(WriteResult(QVServiceManagerError::noUserData()));
        return;
    }
    // all is sent as true and true, colleagues as false and true, and no as false and false.
    // applyValueTable maps these pairs back, so the two places must change together.
    const bool everybody = rosterAckSetting == RosterAckSetting::all;
    const bool colleagues = everybody || rosterAckSetting == RosterAckSetting::colleagues;
    velisto::ProvisionSettingUpdatesRequestDTO request;
    request.provisionSettings.push_back({rawValue(VelistoFavoritenKey::imcanseemystatewithoutrequest), text(everybody),
                                         ProvisionSettingModelValueType::boolean});
    request.provisionSettings.push_back({rawValue(VelistoFavoritenKey::imSubscriptionsAllowCustomerWide),
                                         text(colleagues), ProvisionSettingModelValueType::boolean});
    rest->settingsControllerRestController()->postProvisionedSettings(
        request, velisto::ProvisionSettingModelSettingType::setting,
        [self = shared_from_this(), rosterAckSetting, completion = std::move(completion)](
            velisto::RestResult<Settings> answer) {
            if (!answer) {
                completion(WriteResult(QVServiceManagerError::netServiceError(answer.error())));
                return;
            }
            // Any answer that is not an error counts as success here; the returned list is not
            // searched for the two keys. The local write comes before the completion, as in
            // storingOnSuccess.
            self->defaults().rosterAckSetting.setWrappedValue(rosterAckSetting);
            completion(WriteResult());
        });
}

std::vector<std::string> ServerSettingsManager::currentPepDefaultMessages() const {
    // A list that was never stored is treated as an empty one and still goes through
    // normalizedStatusMessages.
    return normalizedStatusMessages(defaults().imPepDefaultMessages.wrappedValue().value_or(std::vector<std::string>{}));
}

}  // namespace framework
