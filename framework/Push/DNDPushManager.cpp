#include "framework/Push/DNDPushManager.h"

#include "../UserDefaults/FrameworkLog.h"
#include "VelistoRestConnector/PushTokenControllerRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Edition/DavirazizuConfig.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace framework {

namespace {

using velisto::PushTokenTypeModel;
using Case = DNDPushManagerError::Case;

DNDPushManagerError failure(Case kind) { return DNDPushManagerError{kind, std::nullopt}; }

void finish(const DNDPushManager::Completion& completion, std::optional<DNDPushManagerError> outcome) {
    if (completion) completion(std::move(outcome));
}

// A REST outcome as this manager reports it.
template <class T>
std::optional<DNDPushManagerError> outcomeOf(const velisto::RestResult<T>& result) {
    if (result.ok()) return std::nullopt;
    return DNDPushManagerError{Case::netServiceError, result.error()};
}

std::string appIdentifier(const DavirazizuConfig& config, std::string_view kind) {
    return config.mainAppIdentifier() + "." + std::string(kind) + ".prod";
}

}  // namespace

std::string DNDPushManagerError::description() const {
    switch (kind) {
        case Case::netServiceError: return "netServiceError(" + (restError ? restError->description() : "") + ")";
        case Case::noUserData: return "noUserData";
        case Case::invalidApplicationState: return "invalidApplicationState";
        case Case::couldNotAccessDeviceID: return "couldNotAccessDeviceID";
        case Case::invalidServerVersion: return "invalidServerVersion";
    }
    return "unknown";
}

velisto::SipDeviceModel sipDeviceModel(AccountSuffix suffix) {
    switch (suffix) {
        case AccountSuffix::a: return velisto::SipDeviceModel::phonea;
        case AccountSuffix::b: return velisto::SipDeviceModel::phoneb;
        case AccountSuffix::c: return velisto::SipDeviceModel::phonec;
        case AccountSuffix::d: return velisto::SipDeviceModel::phoned;
    }
    return velisto::SipDeviceModel::phonea;
}

const std::vector<PushTokenTypeModel>& DNDPushManager::allTokenTypesUsedByApp() {
    static const std::vector<PushTokenTypeModel> types = {PushTokenTypeModel::iosapp, PushTokenTypeModel::iosvoip};
    return types;
}

DNDPushManager::DNDPushManager(Facade restControllerManager) : DNDPushManager(std::move(restControllerManager), {}) {}

DNDPushManager::DNDPushManager(Facade restControllerManager, Environment environment)
    : env_(std::move(environment)), facade_(std::move(restControllerManager)) {
    if (!env_.defaults) env_.defaults = &SharedDefaults::shared();
    if (!env_.config) env_.config = &Davirazizu::config();
    if (!env_.sipSuffix) env_.sipSuffix = [] { return QZKeychain::shared().sipSuffix(); };
    if (!env_.schedule) {
        env_.schedule = [](std::chrono::milliseconds delay, std::function<void()> work) {
            platform::MainQueue::asyncAfter(delay, std::move(work));
        };
    }
    if (!env_.donate) {
        env_.donate = [](const DNDChangeIntent&) -> std::optional<std::string> { return "assistant not available"; };
    }
}

DNDPushManager::Facade DNDPushManager::restControllerManager() const {
    std::lock_guard lock(mutex_);
    return facade_;
}

void DNDPushManager::setRestControllerManager(Facade facade) {
    std::lock_guard lock(mutex_);
    facade_ = std::move(facade);
}

std::optional<std::string> DNDPushManager::deviceIdentifier() const {
    return env_.defaults->identifierForVendorAndApp.wrappedValue();
}

void DNDPushManager::registerCurrentAppPushTokenConsideringDNDAndEnabledChat(double sanityInterval,
                                                                           Completion completion) {
    if (env_.defaults->dndMode.wrappedValue() || env_.defaults->isChatDisabled()) {
        detail::frameworkLog().info("Remove Token");
        removePushToken(PushTokenTypeModel::iosapp, std::move(completion));
        return;
    }
    detail::frameworkLog().info("Update Push Token");
    const auto token = env_.defaults->appPushToken.wrappedValue();
    if (!token) {
        detail::frameworkLog().error("Could not Register Push Token. No Pushtoken in Cache");
        finish(completion, failure(Case::invalidApplicationState));
        return;
    }
    registerAppPushToken(*token, sanityInterval, std::move(completion));
}

void DNDPushManager::registerAppPushToken(const std::string& token, double sanityInterval, Completion completion) {
    const auto device = deviceIdentifier();
    if (!device) return finish(completion, failure(Case::couldNotAccessDeviceID));
    const std::string appPushId = appIdentifier(*env_.config, "app");
    const Facade facade = restControllerManager();
    if (!facade) return finish(completion, failure(Case::invalidServerVersion));
    const auto delay = std::chrono::milliseconds(static_cast<long long>(std::max(0.0, sanityInterval) * 1000.0));
    SharedDefaults* defaults = env_.defaults;
    env_.schedule(delay, [=, completion = std::move(completion)] {
        velisto::PushTokenRequestDTO body;
        body.appPushId = appPushId;
        body.omemoDeviceId = defaults->currentOmemoDeviceID.wrappedValue();
        body.pushToken = token;
        facade->pushTokenControllerRestController()->post(
            body, *device, PushTokenTypeModel::iosapp,
            [completion](velisto::RestResult<velisto::PushTokenResponseDTO> result) {
                finish(completion, outcomeOf(result));
            });
    });
}

void DNDPushManager::removePushToken(PushTokenTypeModel pushType, Completion completion) {
    const Facade facade = restControllerManager();
    if (!facade) return finish(completion, failure(Case::noUserData));
    const auto device = deviceIdentifier();
    if (!device) return finish(completion, failure(Case::couldNotAccessDeviceID));
    facade->pushTokenControllerRestController()->delete_(
        *device, pushType,
        [completion = std::move(completion)](velisto::RestResult<velisto::Unit> result) {
            finish(completion, outcomeOf(result));
        });
}

void DNDPushManager::removePushToken(const std::vector<PushTokenTypeModel>& pushTypes, Completion completion) {
    removeAll(std::make_shared<std::vector<PushTokenTypeModel>>(pushTypes), 0, std::move(completion));
}

void DNDPushManager::removeAll(std::shared_ptr<std::vector<PushTokenTypeModel>> types, std::size_t next,
                               Completion completion) {
    if (next >= types->size()) return finish(completion, std::nullopt);
    const PushTokenTypeModel type = (*types)[next];
    removePushToken(type, [this, types, next, type, completion = std::move(completion)](auto outcome) mutable {
        if (outcome) {
            detail::frameworkLog().error("Could not remove the push token " + std::string(velisto::rawValue(type)) +
                                         ": " + outcome->description());
        }
        removeAll(types, next + 1, std::move(completion));
    });
}

std::optional<WatchPushTokenInfo> DNDPushManager::watchPushInfo() const {
    const auto device = deviceIdentifier();
    if (!device) return std::nullopt;
    return WatchPushTokenInfo{appIdentifier(*env_.config, "watch"), *device};
}

void DNDPushManager::updateVoipPushToken(const std::optional<std::string>&, Completion completion) {
    if (env_.defaults->dndMode.wrappedValue()) {
        removePushToken(PushTokenTypeModel::iosvoip, [completion = std::move(completion)](auto outcome) {
            if (outcome) detail::frameworkLog().error("Error in Updating PushToken: " + outcome->description());
            finish(completion, std::move(outcome));
        });
        return;
    }
    const auto suffix = env_.sipSuffix();
    if (!suffix) return finish(completion, failure(Case::invalidApplicationState));
    const Facade facade = restControllerManager();
    if (!facade) return finish(completion, failure(Case::noUserData));
    sendVOIPTokenViaRest(facade, *suffix, std::move(completion));
}

void DNDPushManager::sendVOIPTokenViaRest(const Facade& facade, AccountSuffix suffix, Completion completion) {
    const auto device = deviceIdentifier();
    if (!device) {
        detail::frameworkLog().error("Error in Generating Device ID for sending Push Token");
        return finish(completion, failure(Case::couldNotAccessDeviceID));
    }
    velisto::PushTokenRequestDTO body;
    body.appPushId = "id-" + std::to_string(env_.config->pushType());
    body.pushToken = env_.defaults->voipPushToken.wrappedValue().value_or("");
    body.sipDevice = sipDeviceModel(suffix);
    facade->pushTokenControllerRestController()->post(
        body, *device, PushTokenTypeModel::iosvoip,
        [completion = std::move(completion)](velisto::RestResult<velisto::PushTokenResponseDTO> result) {
            finish(completion, outcomeOf(result));
        });
}

void DNDPushManager::setDND(bool enabled, bool doDonate, Completion completion) {
    {
        // One switch at a time, in call order: the last request is the one
        // that stays. The desktop sends no token requests for the switch.
        std::lock_guard lock(dndMutex_);
        env_.defaults->dndMode.setWrappedValue(enabled);
    }
    finish(completion, std::nullopt);
    if (!doDonate) return;
    if (const auto error = env_.donate(DNDChangeIntent::withDnd(enabled))) {
        detail::frameworkLog().error("Error in Donating: " + *error);
    } else {
        detail::frameworkLog().info(" Did donate");
    }
}

}  // namespace framework
