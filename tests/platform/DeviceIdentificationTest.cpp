// The machine's name for the PBX's device list, from a DMI folder of the
// test's own.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/DeviceIdentification.h"
#include "testsupport/TempDir.h"

namespace {

// Only the folder, the machine name and the host identifier passed in decide the result, so the
// order of fallbacks can be checked without the real machine.
TEST(DeviceIdentification, ProductNameElseMachineElseHost) {
    auto made = testsupport::TempDir::create("dmi");
    ASSERT_TRUE(made);
    const auto folder = made->path();
    struct Case {
        const char* name;
        // Without a value no file is written, which is a different case from a file holding just a
        // line break.
        std::optional<std::string> productFile;
        std::string machine;
        std::string expected;
    };
    const Case cases[] = {
        {"product name", "ThinkStation P3 Tower\n", "x86_64", "ThinkStation P3 Tower"},
        {"padded", "  Latitude 7440 \r\n", "x86_64", "Latitude 7440"},
        {"firmware placeholder", "To Be Filled By O.E.M.\n", "x86_64", "x86_64"},
        {"empty file", "\n", "aarch64", "aarch64"},
        {"no file", std::nullopt, "aarch64", "aarch64"},
        {"nothing known", std::nullopt, "", "7f0100"},
        {"long line cut", std::string(300, 'A'), "x86_64", std::string(256, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is shared by all cases; a name left from the one before would otherwise
        // answer for "no file".
        std::filesystem::remove(folder / "product_name");
        if (c.productFile) std::ofstream(folder / "product_name") << *c.productFile;
        EXPECT_EQ(platform::DeviceIdentification::deviceName(folder, c.machine, "7f0100"), c.expected);
    }
    // Without arguments the answer depends on the machine running the test, so it can only be
    // required not to be empty.
    EXPECT_FALSE(platform::DeviceIdentification::deviceName().empty());
}

}  // namespace
