/*
 * Answers each overridden getter of the abstract configuration from one stored set of values, so
 * callers holding the base type read the edition's data without knowing this class. Results are
 * returned by value and stay valid independently of the object.
 */
#pragma once
// The build's edition configuration: every value is set on construction and
// never changes. The three switches keep their defaults unless the edition
// file turns them on.

#include <framework/Edition/DavirazizuConfig.h>
#include <framework/Edition/EditionValues.h>

namespace framework {

class CalvoriaConfig final : public DavirazizuConfig {
public:
    // The values of the edition this build selected.
    CalvoriaConfig();
    // Takes a given set instead of the built one; explicit, so an EditionValues never turns into a
    // configuration silently.
    explicit CalvoriaConfig(EditionValues values);

    std::string defaultServer() const override { return v_.defaultServer; }
    std::optional<std::string> CallProviderTemplate() const override { return v_.callProviderTemplate; }
    // The base's getAppGroup() calls this virtually and so gives the same answer.
    std::string appgroup() const override { return v_.appgroup; }
    int pushType() const override { return v_.pushType; }
    std::optional<std::string> appCenterIDLive() const override { return v_.appCenterIDLive; }
    std::optional<std::string> appCenterIDBeta() const override { return v_.appCenterIDBeta; }
    // Replaces the base's fixed false; an unset field is false too, so the default now comes from
    // EditionValues.
    bool disableChatEncyption() const override { return v_.disableChatEncyption; }
    // Each call makes a new vector: keep one result before iterating, since begin() and end() from
    // two calls don't belong together.
    std::vector<char> automaticlyChoosableAccounts() const override { return v_.automaticlyChoosableAccounts; }
    bool makeIPDefaultOnActivate() const override { return v_.makeIPDefaultOnActivate; }
    bool disableAppIconSelection() const override { return v_.disableAppIconSelection; }
    std::string mainAppIdentifier() const override { return v_.mainAppIdentifier; }
    std::string privacyURL() const override { return v_.privacyURL; }
    std::string ringtoneName() const override { return v_.ringtoneName; }
    std::optional<std::string> appCenterIDMac() const override { return v_.appCenterIDMac; }
    std::optional<std::string> appCenterIDMacBeta() const override { return v_.appCenterIDMacBeta; }
    std::optional<std::string> appCenterIDMacAlpha() const override { return v_.appCenterIDMacAlpha; }
    std::string defaultAppIconFilename() const override { return v_.defaultAppIconFilename; }
    std::string name() const override { return v_.name; }

private:
    // No getter writes to it, so concurrent reads need no lock.
    EditionValues v_;
};

}  // namespace framework
