/*
 * Works out which access group the keychain items belong to. It looks up a probe item, adds it
 * when there is none, and splits the group string reported for it into a prefix and a group name.
 * getRaw and getPrefix run the whole detection through getAccessGroupInfo on each call, as no
 * result is kept here.
 */
#include <framework/Keychain/KeyChainAccessGroupHelper.h>

#include <framework/Edition/Davirazizu.h>

#include <vector>

namespace framework {

std::string KeyChainAccessGroupHelper::configuredGroup(std::string_view appgroup) {
    return "local." + std::string(appgroup) + ".keychain";
}

std::optional<KeyChainAccessGroupInfo> KeyChainAccessGroupHelper::detectAccessGroupInfo(
    KeyChainProbeServices& services, std::string_view appgroup) {
    const char* account = KeyChainProbeServices::kProbeAccount;
    auto match = services.copyMatching(account);
    if (match.status == KeyChainProbeServices::kItemNotFound) {
        if (services.add(account) != KeyChainProbeServices::kSuccess) return std::nullopt;
        // The add yields only a status, so a second lookup is needed to learn the group the new
        // item landed in.
        match = services.copyMatching(account);
    }
    if (match.status != KeyChainProbeServices::kSuccess || !match.accessGroup) return std::nullopt;

    std::vector<std::string> components;
    std::string_view rest = *match.accessGroup;
    // Splits at each dot and yields at least one component, even for an empty string, so front()
    // below has an element to return.
    for (;;) {
        auto dot = rest.find('.');
        components.emplace_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    KeyChainAccessGroupInfo info;
    info.prefix = components.front();
    bool first = true;
    for (std::size_t i = 1; i < components.size(); ++i) {
        // Drops every repeat of the prefix, not just the first component:
        // "local.demo.local.keychain" becomes prefix "local" and group "demo.keychain".
        if (components[i] == info.prefix) continue;
        if (!first) info.keyChainGroup += '.';
        info.keyChainGroup += components[i];
        first = false;
    }
    constexpr std::string_view kSuffix = "keychain";
    const auto& group = info.keyChainGroup;
    // The size test comes first because the subtraction would wrap around for a shorter group.
    // "local.demo" leaves "demo", which is replaced by the app group plus ".keychain".
    if (group.size() < kSuffix.size() || group.compare(group.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        info.keyChainGroup = std::string(appgroup) + ".keychain";
    }
    info.rawValue = info.prefix + "." + info.keyChainGroup;
    return info;
}

std::optional<KeyChainAccessGroupInfo> KeyChainAccessGroupHelper::getAccessGroupInfo() {
    const std::string appgroup = Davirazizu::config().appgroup();
    ConfiguredAccessGroupServices services(configuredGroup(appgroup));
    return detectAccessGroupInfo(services, appgroup);
}

std::optional<std::string> KeyChainAccessGroupHelper::getRaw() {
    if (auto info = getAccessGroupInfo()) return info->rawValue;
    return std::nullopt;
}

std::optional<std::string> KeyChainAccessGroupHelper::getPrefix() {
    if (auto info = getAccessGroupInfo()) return info->prefix;
    return std::nullopt;
}

}  // namespace framework
