/*
 * Gives an account id a lasting SIP instance, a random UUID in lower case. The first request
 * creates it and stores it in a dictionary in the defaults; later requests read it from there.
 * Without defaults a map in memory takes that place until the program ends.
 */
#include <pjsipkit/accounts/SIPInstanceIdentifiers.h>

#include <pjsipkit/UUID.h>

#include "AccountsLog.h"

#include <platform/DefaultsSuite.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace sip {

using accountslog::warning;

namespace {
// One mutex for all objects of the class, because they read, extend and write back the same
// dictionary. With a mutex per object, one could overwrite another's new entry.
std::mutex& identifiersMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

SIPInstanceIdentifiers::SIPInstanceIdentifiers(std::shared_ptr<platform::DefaultsSuite> defaults)
    : defaults_(std::move(defaults)) {}

std::string SIPInstanceIdentifiers::instanceFor(const std::string& accountId) const {
    std::lock_guard lock(identifiersMutex());
    static std::map<std::string, std::string> processOnly;
    auto defaults = defaults_ ? defaults_ : platform::DefaultsSuite::standard();
    platform::DefaultsValue::Dictionary stored;
    if (defaults) {
        if (auto value = defaults->object(kKey)) {
            if (const auto* dictionary = value->get<platform::DefaultsValue::Dictionary>()) stored = *dictionary;
        }
        auto found = stored.find(accountId);
        if (found != stored.end()) {
            // An entry that is not text or not a valid UUID is ignored and replaced below.
            if (const auto* text = found->second.get<std::string>(); text && UUID::parse(*text)) return *text;
        }
    } else if (auto found = processOnly.find(accountId); found != processOnly.end()) {
        return found->second;
    }
    std::string instance = UUID::random().toString();
    std::transform(instance.begin(), instance.end(), instance.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!defaults) {
        warning("No settings to keep the SIP instance in: it lasts until the program ends", "instanceFor(accountId:)");
        processOnly[accountId] = instance;
        return instance;
    }
    // Extends the copy read above, so the entries of other accounts are written back with it.
    stored[accountId] = instance;
    if (auto written = defaults->set(kKey, platform::DefaultsValue(stored)); !written) {
        warning("Could not store the SIP instance: " + written.error().message, "instanceFor(accountId:)");
    }
    return instance;
}

}  // namespace sip
