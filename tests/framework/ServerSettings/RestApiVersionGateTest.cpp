// The REST controllers' version gate follows the stored API version.

#include <gtest/gtest.h>

#include <filesystem>

#include "VelistoRestConnector/RestControllerManager.h"
#include "framework/ServerSettings/RestApiVersionGate.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/PassThroughRestOwner.h"
#include "testsupport/TempDir.h"

namespace {

// One manager object serves the whole test. Only the stored number changes, from none to 4 to 6,
// and the answers follow without a second connect.
TEST(RestApiVersionGateTest, GateReadsTheStoredVersionAtEveryTest) {
    auto dir = testsupport::TempDir::create("gate");
    ASSERT_TRUE(dir.ok());
    const auto container = dir.value().path() / "group";
    std::filesystem::create_directories(container);
    auto access = std::make_shared<framework::SharedDefaultsAccess>(
        platform::DefaultsSuite::atPath(container / "Preferences" / "group.json"), container);
    framework::SharedDefaults defaults(access);

    auto owner = std::make_shared<testsupport::PassThroughRestOwner>();
    auto manager = velisto::RestControllerManager::create("https://pbx.example", velisto::AuthToken{}, owner);
    using V = velisto::RestControllerVersion;
    // Without a connected gate the manager refuses a version instead of letting it through.
    EXPECT_FALSE(manager->has(V::version3)) << "closed before it is connected";

    framework::connectApiVersionGate(*manager, defaults.restControllerManagerVersion);
    EXPECT_FALSE(manager->has(V::version3)) << "no version stored yet";
    // With 4 stored, version4 passes and version6 does not: the stored number itself is included,
    // a higher one is not.
    defaults.restControllerManagerVersion.setWrappedValue(4);
    EXPECT_TRUE(manager->has(V::version4));
    EXPECT_FALSE(manager->has(V::version6));
    defaults.restControllerManagerVersion.setWrappedValue(6);
    // with() hands back the same shared manager, not a copy limited to that version.
    EXPECT_EQ(manager->with(V::version6), manager);
}

}  // namespace
