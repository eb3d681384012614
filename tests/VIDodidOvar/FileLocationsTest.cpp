/*
 * Checks the folder lookups, folder creation and folder copying against a real directory tree. The
 * fixture gives each test an empty root under the system's temporary directory and deletes it
 * afterwards, so tests build their sources and targets below root_ and compare what is on disk.
 * The lookups are steered through environment variables that point into the same root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "VIDodidOvar/FileLocations.h"

namespace vidodidovar {
namespace {

namespace fs = std::filesystem;

class FileLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep concurrent runs and neighbouring tests apart. The removal
        // that follows clears a tree left by an aborted run that had the same id.
        root_ = fs::temp_directory_path() / ("vidodidovar-files-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a read straight after sees the whole text.
        std::ofstream(p) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

TEST_F(FileLocationsTest, FoldersFollowTheEnvironment) {
    // Environment variables belong to the process, so they are unset at the end. The checks
    // between are EXPECT and not ASSERT, because an early return would leave the variables set for
    // later tests.
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ / "docs").c_str(), 1);
    setenv("CALVORIA_APP_GROUP_DIR", (root_ / "groups").c_str(), 1);
    EXPECT_EQ(cachesDirectory(), (root_ / "cache").string());
    EXPECT_EQ(cachesURL(), cachesDirectoryURL());
    EXPECT_EQ(documentsDirectoryURL(), root_ / "docs");
    EXPECT_EQ(documentsDirectory(), (root_ / "docs").string());
    EXPECT_EQ(appGroupFolder("group.test"), root_ / "groups" / "group.test");
    EXPECT_EQ(appGroupFolder("../escape"), std::nullopt);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("CALVORIA_APP_GROUP_DIR");
}

TEST_F(FileLocationsTest, CreateFolderMakesParentsAndLeavesExistingEntries) {
    const fs::path deep = root_ / "a" / "b" / "c";
    ASSERT_TRUE(createFolder(deep).ok());
    EXPECT_TRUE(fs::is_directory(deep));
    write(root_ / "file", "keep");
    // Success means only that something exists at the path: a regular file there is left alone and
    // still reported as ok.
    EXPECT_TRUE(createFolder(root_ / "file").ok());
    EXPECT_EQ(read(root_ / "file"), "keep");
    ASSERT_TRUE(createFolderForFile(root_ / "x" / "y" / "log.txt").ok());
    EXPECT_TRUE(fs::is_directory(root_ / "x" / "y"));
    EXPECT_FALSE(fs::exists(root_ / "x" / "y" / "log.txt"));
    // A regular file cannot have children, so this creation must fail, and the error carries a
    // non-zero code.
    auto blocked = createFolder(root_ / "file" / "below");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error().code, 0);
}

TEST_F(FileLocationsTest, CopyContentKeepsExistingTargetsAndCopiesSubfolders) {
    write(root_ / "src" / "one.txt", "new one");
    write(root_ / "src" / ".hidden", "h");
    write(root_ / "src" / "sub" / "deep.txt", "deep");
    // The target already holds one.txt with other text, which shows that a clash is skipped
    // without failing the copy or stopping the remaining entries.
    write(root_ / "dst" / "copy" / "one.txt", "old one");
    ASSERT_TRUE(copyContentOfFolder(root_ / "src", root_ / "dst", "copy").ok());
    EXPECT_EQ(read(root_ / "dst" / "copy" / "one.txt"), "old one");
    EXPECT_EQ(read(root_ / "dst" / "copy" / ".hidden"), "h");
    EXPECT_EQ(read(root_ / "dst" / "copy" / "sub" / "deep.txt"), "deep");
    EXPECT_TRUE(fs::exists(root_ / "src" / "one.txt"));
}

TEST_F(FileLocationsTest, CopyFromMissingSourceCreatesNothingAndNamesStayInside) {
    // A missing source counts as nothing to copy: the call succeeds and does not even create the
    // destination.
    ASSERT_TRUE(copyContentOfFolder(root_ / "missing", root_ / "dst", "copy").ok());
    EXPECT_FALSE(fs::exists(root_ / "dst"));
    write(root_ / "src" / "f", "x");
    // The target name must be one plain path component. Joined to dst, "../out" would land in
    // root_/out, which is why that path is checked after the loop.
    for (const char* bad : {"", ".", "..", "a/b", "../out"}) {
        auto r = copyContentOfFolder(root_ / "src", root_ / "dst", bad);
        EXPECT_FALSE(r.ok()) << bad;
    }
    EXPECT_FALSE(fs::exists(root_ / "out"));
}

}  // namespace
}  // namespace vidodidovar
