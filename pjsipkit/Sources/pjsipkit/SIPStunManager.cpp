#include <pjsipkit/SIPStunManager.h>

#include <pjsipkit/SIPSettings.h>

#include <platform/DefaultsSuite.h>

namespace sip {

SIPStunManager& SIPStunManager::shared() {
    static SIPStunManager instance;
    return instance;
}

SIPStunManager::SIPStunManager(std::shared_ptr<platform::DefaultsSuite> defaults, SIPSettings* settings)
    : defaults_(std::move(defaults)), settings_(settings) {}

std::string SIPStunManager::loadStun() const {
    SIPSettings& settings = settings_ ? *settings_ : SIPSettings::shared();
    // The standard suite is looked up at each call: it may be unavailable at
    // first (no container folder) and appear later.
    std::shared_ptr<platform::DefaultsSuite> defaults = defaults_ ? defaults_ : platform::DefaultsSuite::standard();
    if (!defaults) return settings.defaultStunName();

    if (defaults->boolean(kDisableStunKey).value_or(false)) return {};
    if (std::optional<platform::DefaultsValue> host = defaults->object(kStunHostKey)) {
        if (const std::string* text = host->get<std::string>()) return *text;
    }
    return settings.defaultStunName();
}

}  // namespace sip
