#pragma once
// The start-up routines that run before any service: settings that older
// versions kept in the standard defaults move into the shared settings
// store, one-time configuration changes by stored version, the data wipe of
// "--delete-all-user-data" and the first-launch flag. Main thread; each
// routine is idempotent.
//
// A value of the wrong type is left where it is and never migrated; an
// undecodable provisioning record stays in the standard defaults.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework {
class SharedDefaults;
}
namespace platform {
class DefaultsSuite;
}
namespace qvlogging {
class Logger;
}

namespace app {

class StoredValueMigration {
public:
    static constexpr const char* kConfigurationVersionKey = "X-Q-CN";
    static constexpr int kCurrentConfigurationVersion = 5;
    static constexpr const char* kFirstLaunchKey = "kFirstLaunch";
    static constexpr const char* kDeleteAllUserDataArgument = "--delete-all-user-data";

    // `wipeKeychain` removes our own keychain items (never other programs').
    StoredValueMigration(std::shared_ptr<platform::DefaultsSuite> standard, framework::SharedDefaults& settings,
                         std::shared_ptr<qvlogging::Logger> logger, std::function<void()> wipeKeychain);

    void migrateStandardDefaults();
    void updateConfiguration();
    // Only the process's own arguments count.
    void deleteAllUserDataIfRequested(const std::vector<std::string>& arguments);
    void initializeFirstLaunchFlag();

private:
    std::shared_ptr<platform::DefaultsSuite> standard_;
    framework::SharedDefaults& settings_;
    std::shared_ptr<qvlogging::Logger> logger_;
    std::function<void()> wipeKeychain_;
};

}  // namespace app
