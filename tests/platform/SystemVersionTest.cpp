// The system's name and version from an os-release file of the test's own.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/SystemVersion.h"
#include "testsupport/TempDir.h"

namespace {

// Writes a small os-release file and checks that double and single quotes are stripped, that a
// comment and a line without "=" do no harm, and that a missing file gives empty strings.
TEST(SystemVersion, ReadsNameAndVersionOfOsRelease) {
    auto dir = testsupport::TempDir::create("osrel");
    ASSERT_TRUE(dir);
    const auto file = dir->path() / "os-release";
    // PRETTY_NAME comes before NAME, so matching only the end of a key would pick the wrong value.
    std::ofstream(file) << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                           "# comment\nVERSION_ID='12'\nID=debian\nbroken line\n";
    const auto version = platform::SystemVersion::read(file);
    EXPECT_EQ(version.name, "Debian GNU/Linux");
    EXPECT_EQ(version.version, "12");
    const auto none = platform::SystemVersion::read(dir->path() / "missing");
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.version, "");
}

}  // namespace
