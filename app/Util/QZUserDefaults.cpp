/*
 * Reads typed settings from a defaults suite, falling back to values registered for the process.
 * The typed getters go through object(), which looks in the suite first and then in the registered
 * values; a missing value or one of an unsuitable type gives nothing. The overloads without a
 * suite use the standard one.
 */
#include "app/Util/QZUserDefaults.h"

#include <mutex>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/UserDefaults/SettingCoder.h"
#include "platform/DefaultsSuite.h"

namespace app {
namespace {

// The registration domain of the standard defaults (process-wide by nature).
struct Registration {
    std::mutex mutex;
    // The transparent comparison lets object() search with a string_view without building a
    // string.
    std::map<std::string, platform::DefaultsValue, std::less<>> values;
};

Registration& registration() {
    // Created on first use and shared by all callers, whichever suite they read.
    static Registration instance;
    return instance;
}

std::optional<framework::Codec> codecUnder(platform::DefaultsSuite& suite, std::string_view key) {
    const auto value = QZUserDefaults::object(suite, key);
    const auto* raw = value ? value->get<std::int64_t>() : nullptr;
    // Zero counts as not set, so it never reaches the codec conversion; a value stored as another
    // type than a 64-bit integer is ignored too.
    if (raw == nullptr || *raw == 0) return std::nullopt;
    return framework::codecFromRawValue(*raw);
}

platform::DefaultsSuite& standard() { return *platform::DefaultsSuite::standard(); }

}  // namespace

// These texts are the keys under which values are stored, so changing one, even its spelling,
// would lose sight of settings already saved.
std::string QZUserDefaults::rawValue(Keys key) {
    switch (key) {
        case Keys::isFirstAppLaunch: return "kFirstLaunch";
        case Keys::serverType: return "kServerType";
        case Keys::sipSubscriptions: return "sipSubscriptions_";
        case Keys::includesCallsInRecents: return "includesCallsInRecents";
        case Keys::timelineCallIDs: return "timelineCallIDs";
        case Keys::chatAttchmentsEnabled: return "chatAttchmentsEnabled";
    }
    return {};
}

void QZUserDefaults::registerDefaults(const std::map<Keys, platform::DefaultsValue>& defaults) {
    auto& domain = registration();
    std::lock_guard lock(domain.mutex);
    // Each call replaces the whole set: keys missing from the new map lose their earlier
    // registered value.
    domain.values.clear();
    for (const auto& [key, value] : defaults) domain.values.emplace(rawValue(key), value);
}

std::optional<platform::DefaultsValue> QZUserDefaults::object(platform::DefaultsSuite& suite, std::string_view key) {
    // A stored value wins even when its type does not suit the getter; the registered value is not
    // tried in its place.
    if (auto stored = suite.object(key)) return stored;
    auto& domain = registration();
    std::lock_guard lock(domain.mutex);
    const auto found = domain.values.find(key);
    if (found == domain.values.end()) return std::nullopt;
    // Returns a copy made under the lock, so a later registration cannot change it in the caller's
    // hands.
    return found->second;
}

std::optional<framework::Date> QZUserDefaults::date(platform::DefaultsSuite& suite, std::string_view key) {
    const auto value = object(suite, key);
    // Only a floating-point value is accepted; a date stored as an integer gives nothing.
    const auto* seconds = value ? value->get<double>() : nullptr;
    if (seconds == nullptr) return std::nullopt;
    return framework::Date{*seconds};
}

std::optional<std::string> QZUserDefaults::string(platform::DefaultsSuite& suite, std::string_view key) {
    const auto value = object(suite, key);
    const auto* text = value ? value->get<std::string>() : nullptr;
    if (text == nullptr) return std::nullopt;
    return *text;
}

// Numbers count as true unless zero: integer 0 gives false and logs "0", while 0.5 gives true and
// logs "0.500000". Text or data gives nothing and logs nothing, so callers can tell it from a
// stored false.
std::optional<bool> QZUserDefaults::optBoolForKey(platform::DefaultsSuite& suite, std::string_view key,
                                                  qvlogging::Logger& logger) {
    const auto value = object(suite, key);
    if (!value) return std::nullopt;
    std::optional<bool> result;
    std::string description;
    if (const auto* b = value->get<bool>()) {
        result = *b;
        description = *b ? "1" : "0";
    } else if (const auto* i = value->get<std::int64_t>()) {
        result = *i != 0;
        description = std::to_string(*i);
    } else if (const auto* d = value->get<double>()) {
        result = *d != 0.0;
        description = std::to_string(*d);
    }
    if (result) logger.info(description);
    return result;
}

std::optional<framework::Codec> QZUserDefaults::badCodec(platform::DefaultsSuite& suite) {
    return codecUnder(suite, "badcodec");
}

std::optional<framework::Codec> QZUserDefaults::codec(platform::DefaultsSuite& suite) { return codecUnder(suite, "codec"); }

std::optional<framework::AppProvisioningData> QZUserDefaults::appProvisioningData(platform::DefaultsSuite& suite) {
    const auto value = object(suite, "AppProvisioningData");
    if (!value) return std::nullopt;
    // The JSON may be stored as raw bytes or as text; both are brought into one string for the
    // decoder.
    std::string json;
    if (const auto* data = value->get<platform::DefaultsValue::Data>()) {
        json.assign(data->begin(), data->end());
    } else if (const auto* text = value->get<std::string>()) {
        json = *text;
    } else {
        return std::nullopt;
    }
    auto decoded = framework::SettingCoder<framework::AppProvisioningData>::decode(json);
    // Undecodable JSON looks the same to the caller as an absent setting.
    if (!decoded.ok()) return std::nullopt;
    return decoded.value();
}

std::optional<framework::Date> QZUserDefaults::date(std::string_view key) { return date(standard(), key); }
std::optional<std::string> QZUserDefaults::string(std::string_view key) { return string(standard(), key); }
std::optional<bool> QZUserDefaults::optBoolForKey(std::string_view key) {
    return optBoolForKey(standard(), key, *qvlogging::LoggerProvider::shared());
}
std::optional<framework::Codec> QZUserDefaults::badCodec() { return badCodec(standard()); }
std::optional<framework::Codec> QZUserDefaults::codec() { return codec(standard()); }
std::optional<framework::AppProvisioningData> QZUserDefaults::appProvisioningData() {
    return appProvisioningData(standard());
}

}  // namespace app
