#pragma once
// The shared keychain access group: learned from the group the keychain
// assigns to a probe item stored without one.
//
// A desktop keychain assigns no group of its own; the production services
// answer with the configured group "local.<appgroup>.keychain", so the item
// store always has a group. The parsing is the same for any answer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

struct KeyChainAccessGroupInfo {
    std::string prefix;         // first component of the assigned group
    std::string keyChainGroup;  // the shared group name without the prefix
    std::string rawValue;       // prefix + "." + keyChainGroup

    bool operator==(const KeyChainAccessGroupInfo&) const = default;
};

// The keychain calls the probe makes.
class KeyChainProbeServices {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kItemNotFound = -25300;
    static constexpr const char* kProbeAccount = "detectAppIdentifierForKeyChainGroupIdUsageAfterFirstUnlock";

    struct Match {
        int status = kItemNotFound;
        // The item's access group attribute, when present and text.
        std::optional<std::string> accessGroup;
    };

    virtual ~KeyChainProbeServices() = default;
    virtual Match copyMatching(std::string_view account) = 0;
    virtual int add(std::string_view account) = 0;
};

// Production services: every query finds the probe with the configured group.
class ConfiguredAccessGroupServices final : public KeyChainProbeServices {
public:
    explicit ConfiguredAccessGroupServices(std::string group) : group_(std::move(group)) {}
    Match copyMatching(std::string_view) override { return {kSuccess, group_}; }
    int add(std::string_view) override { return kSuccess; }

private:
    std::string group_;
};

class KeyChainAccessGroupHelper {
public:
    KeyChainAccessGroupHelper() = default;

    // A fresh probe each call, on the production services of the edition.
    static std::optional<std::string> getRaw();
    static std::optional<std::string> getPrefix();
    static std::optional<KeyChainAccessGroupInfo> getAccessGroupInfo();

    // "local." + appgroup + ".keychain".
    static std::string configuredGroup(std::string_view appgroup);
    // The probe on the given services; `appgroup` forms the fallback group.
    static std::optional<KeyChainAccessGroupInfo> detectAccessGroupInfo(KeyChainProbeServices& services,
                                                                        std::string_view appgroup);
};

}  // namespace framework
