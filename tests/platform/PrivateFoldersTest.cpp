#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Paths.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Folders are made from the missing one nearest the root down, each 0700
// whatever the umask; folders that exist keep their mode; a file in the way
// is an error, never replaced.
TEST(PrivateFoldersTest, MakesOnlyTheMissingLevelsPrivateAndRefusesAFileInTheWay) {
    auto made = testsupport::TempDir::create("folders");
    ASSERT_TRUE(made);
    const fs::path base = made->path();
    fs::create_directories(base / "open");
    fs::permissions(base / "open", fs::perms(0755));
    std::ofstream(base / "file") << "x";
    const mode_t old = ::umask(0777);  // every owner bit taken away

    struct Case {
        fs::path folder;
        bool made;
        int error;
    };
    const Case cases[] = {
        {base / "open" / "a" / "b" / "c", true, 0},
        {base / "open" / "a" / "b" / "c", true, 0},  // again: already there
        {base / "open" / "d" / "", true, 0},         // trailing separator
        {base / "open" / "x" / ".." / "e", true, 0},
        {base / "file", false, ENOTDIR},
        {base / "file" / "below", false, ENOTDIR},
    };
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_EQ(platform::createPrivateFolders(c.folder, error), c.made) << c.folder;
        EXPECT_EQ(error.value(), c.error) << c.folder;
    }
    ::umask(old);
    EXPECT_EQ(modeOf(base / "open"), 0755u);
    for (const auto& folder : {base / "open" / "a", base / "open" / "a" / "b", base / "open" / "a" / "b" / "c",
                             base / "open" / "d", base / "open" / "e"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_FALSE(fs::exists(base / "open" / "x"));
    EXPECT_TRUE(fs::is_regular_file(base / "file"));
}

}  // namespace
