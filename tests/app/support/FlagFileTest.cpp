// A flag file whose new text cannot be written keeps its last whole text.
// The write goes aside to a device that takes nothing (/dev/full), as a
// full disk takes nothing.
#include "FlagFile.h"

#include <gtest/gtest.h>

#include "testsupport/TempDir.h"

TEST(FlagFile, AWriteThatFailsKeepsTheLastWholeText) {
    auto dir = testsupport::TempDir::create("flagfile");
    ASSERT_TRUE(dir) << dir.error();
    const auto flag = dir->path() / "stall";
    apptest::writeFlagFile(flag, "phase 7");
    ASSERT_EQ(apptest::readFlagFile(flag), "phase 7");

    std::filesystem::create_symlink("/dev/full", dir->path() / ".stall");
    apptest::writeFlagFile(flag, "phase 9");
    ASSERT_FALSE(std::filesystem::is_symlink(flag)) << "the failed copy took the flag's place";
    EXPECT_EQ(apptest::readFlagFile(flag), "phase 7");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir->path() / ".stall")));

    apptest::writeFlagFile(flag, "phase 9");
    EXPECT_EQ(apptest::readFlagFile(flag), "phase 9");
}
