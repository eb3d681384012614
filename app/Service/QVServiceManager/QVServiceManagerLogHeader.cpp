#include "QVLogging/VerbosityLevel.h"
#include "app/Service/BuildSettings.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "app/Service/ServerKind.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/RPCUserData.h"
#include "framework/UserDefaults/SettingEnums/Codec.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "platform/SystemVersion.h"

namespace app {

namespace {

std::string microphonePermissionText(std::optional<RecordPermissionLink::Permission> permission) {
    // No permission model on the desktop: the microphone is granted.
    if (!permission) return "granted";
    switch (*permission) {
        case RecordPermissionLink::Permission::granted: return "granted";
        case RecordPermissionLink::Permission::denied: return "denied";
        case RecordPermissionLink::Permission::undetermined: return "undetermined";
    }
    return "default unknown";
}

}  // namespace

std::string ServiceLogging::logHeader() {
    const ServiceEnvironment& env = owner_.environment();
    framework::QZKeychain& keychain = *env.keychain;
    framework::SharedDefaults& sharedDefaults = *env.sharedDefaults;
    const platform::SystemVersion system = platform::SystemVersion::current();
    std::string server;
    if (auto rpc = keychain.rpcUserData()) server = rpc->host;
    else if (auto rest = keychain.restUserData(false)) server = rest->host();
    const auto serverKind = env.standardDefaults ? readServerKind(*env.standardDefaults) : ServerKind::unknown;
    const auto sipUser = owner_.accountForRegister();
    const auto sipServer = owner_.accountForRegister();
    std::optional<RecordPermissionLink::Permission> permission;
    if (env.recordPermission) permission = env.recordPermission->recordPermission();

    std::string text = "Version: ";
    text += build::kAppVersion;
    text += "\nBuild: ";
    text += build::kBuildNumber;
    text += "\nSystem: " + system.name + " " + system.version;
    text += "\nDevice Model: " + env.deviceName();
    text += "\nCodec: " + framework::qvString(sharedDefaults.preferedCodec.wrappedValue());
    text += "\nVerbosity logging level: ";
    text += qvlogging::localizedDescription(sharedDefaults.preferedVerbosityLevel.wrappedValue());
    text += "\nSIP User Name: " + (sipUser ? sipUser->username : std::string());
    text += "\nUser Name: " + keychain.displayUsername().value_or("");
    text += "\nServer: " + server;
    text += "\nServerVersion: " + std::to_string(sharedDefaults.restControllerManagerVersion.wrappedValue());
    text += "\nSIP-Server: " + (sipServer ? sipServer->serverURL : std::string());
    text += "\nServerType: " + serverKindLabel(serverKind);
    text += kMicrophonePermissionLabel + microphonePermissionText(permission);
    return text;
}

}  // namespace app
