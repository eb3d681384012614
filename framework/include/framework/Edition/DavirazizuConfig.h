#pragma once
// The values that differ between the branded editions of the client (other
// than the visual theme). Code reads them through Davirazizu::config() and
// never names the edition.

#include <optional>
#include <string>
#include <vector>

namespace framework {

class DavirazizuConfig {
public:
    virtual ~DavirazizuConfig() = default;

    // Host name of the edition's default server.
    virtual std::string defaultServer() const = 0;
    // Asset name of the template image the call screen shows for our calls.
    virtual std::optional<std::string> CallProviderTemplate() const = 0;
    // Application group shared by the application and its extensions.
    virtual std::string appgroup() const = 0;
    // Push type number (its decimal form goes into push ids and log headers).
    virtual int pushType() const = 0;
    // Crash/usage service identifiers: secrets of the edition, never logged.
    virtual std::optional<std::string> appCenterIDLive() const = 0;
    virtual std::optional<std::string> appCenterIDBeta() const = 0;
    virtual bool disableChatEncyption() const { return false; }
    // The chat attachment server ("https://host[:port]", no path) and the
    // key its uploads carry; empty when the edition has none.
    virtual std::string chatAttachmentServer() const { return {}; }
    virtual std::string chatAttachmentApiKey() const { return {}; }
    // SIP account suffixes (one character each) the account selection may pick.
    virtual std::vector<char> automaticlyChoosableAccounts() const = 0;
    virtual bool makeIPDefaultOnActivate() const { return false; }
    virtual bool disableAppIconSelection() const { return false; }
    virtual std::string mainAppIdentifier() const = 0;
    virtual std::string privacyURL() const = 0;
    virtual std::string ringtoneName() const = 0;
    virtual std::optional<std::string> appCenterIDMac() const = 0;
    virtual std::optional<std::string> appCenterIDMacBeta() const = 0;
    virtual std::optional<std::string> appCenterIDMacAlpha() const = 0;
    virtual std::string defaultAppIconFilename() const = 0;
    virtual std::string name() const = 0;

    // Answered through the requirements above, so an edition that states its
    // own value changes the answer.
    std::string getAppGroup() const { return appgroup(); }
    bool shouldDisableChatEncryption() const { return disableChatEncyption(); }
};

}  // namespace framework
