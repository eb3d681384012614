#pragma once
// The stored values of one edition, as generated at build time from the
// edition file that CMake selects (CALVORIA_EDITION).

#include <optional>
#include <string>
#include <vector>

namespace framework {

struct EditionValues {
    std::string defaultServer;
    std::optional<std::string> callProviderTemplate;
    std::string appgroup;
    int pushType = 0;
    std::optional<std::string> appCenterIDLive;
    std::optional<std::string> appCenterIDBeta;
    bool disableChatEncyption = false;
    std::vector<char> automaticlyChoosableAccounts;
    bool makeIPDefaultOnActivate = false;
    bool disableAppIconSelection = false;
    std::string mainAppIdentifier;
    std::string privacyURL;
    std::string ringtoneName;
    std::optional<std::string> appCenterIDMac;
    std::optional<std::string> appCenterIDMacBeta;
    std::optional<std::string> appCenterIDMacAlpha;
    std::string defaultAppIconFilename;
    std::string name;
};

// The values of the edition this build selected.
const EditionValues& builtEditionValues();

}  // namespace framework
