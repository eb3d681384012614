// The chat files in the application-group container: database paths, their
// migration and removal, and the two name caches.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "framework/Edition/Davirazizu.h"
#include "framework/Models/CharacterSetScalars.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "framework/Models/InstantMessageNameCache.h"
#include "platform/Paths.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using framework::ChatDatabasePaths;
using framework::InstantMessageNameCache;

// Missing parent folders are created first, so tests can name nested files directly. The stream is
// closed at the end of its statement, so the text is complete on disk on return.
void writeChatFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text fails
// without a separate existence check.
std::string readChatFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own container and documents folder inside a temporary directory, reached
// through environment variables. Nothing of the user's real chat files is touched.
class ChatFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = testsupport::TempDir::create("chatfiles");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        // Both variables have to be set before the container is looked up below, because the
        // lookup takes its base folder from the environment.
        setenv(platform::kAppGroupDirEnv, (dir_->path() / "groups").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (dir_->path() / "docs").c_str(), 1);
        auto container = platform::appGroupContainer(framework::Davirazizu::config().getAppGroup());
        ASSERT_TRUE(container);
        container_ = *container;
        docs_ = dir_->path() / "docs";
    }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests must not inherit paths into
        // this test's folder.
        unsetenv(platform::kAppGroupDirEnv);
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    std::unique_ptr<testsupport::TempDir> dir_;
    fs::path container_;
    fs::path docs_;
};

TEST_F(ChatFilesTest, PathsOfDefaultEmptyAndEscapedUsers) {
    EXPECT_EQ(ChatDatabasePaths::chatLibDBPath(std::nullopt), (container_ / "chatlib/chatlib-defaultUser.db").string());
    EXPECT_EQ(ChatDatabasePaths::appRepositoryDBPath(std::nullopt),
              (container_ / "repository/repository-defaultUser.db").string());
    // An empty name is a user of its own: it gives "chatlib-.db" and does not fall back to
    // defaultUser as nullopt does.
    EXPECT_EQ(ChatDatabasePaths::chatLibDBPath(std::string()), (container_ / "chatlib/chatlib-.db").string());
    // If only the slash were escaped, "a/b" could turn into the name that "a%2Fb" already has, and
    // two users would share one database. The percent sign has to be changed too.
    const auto slash = ChatDatabasePaths::chatLibDBPath(std::string("a/b"));
    const auto escaped = ChatDatabasePaths::chatLibDBPath(std::string("a%2Fb"));
    EXPECT_NE(slash, escaped);
    for (const std::string& name : {std::string("a/b"), std::string("../../x"), std::string("a%2Fb")}) {
        const fs::path path = ChatDatabasePaths::chatLibDBPath(name);
        // The parent has to be exactly the chatlib folder, so no name, not even "../../x", may add
        // or leave a folder level.
        EXPECT_EQ(path.parent_path(), container_ / "chatlib") << name;
    }
    // Asking for a path also creates its folder, so a database can be opened there straight away.
    EXPECT_TRUE(fs::is_directory(container_ / "repository"));
    const auto lock = ChatDatabasePaths::dbLockFilePath();
    EXPECT_EQ(lock, ChatDatabasePaths::dbLockFilePath());
    EXPECT_TRUE(fs::is_directory(lock));
}

TEST_F(ChatFilesTest, MigrationMovesBothFoldersAndStopsOnAClash) {
    writeChatFile(docs_ / "chatlib/chatlib-u.db", "lib");
    writeChatFile(docs_ / "chatlib/chatlib-u.db_raw", "raw");
    writeChatFile(docs_ / "repository/repository-u.db", "repo");
    // Called for its side effect: asking for any path runs the migration first. The request is for
    // the repository only, yet the chatlib folder is moved as well.
    ChatDatabasePaths::appRepositoryDBPath(std::string("u"));
    EXPECT_EQ(readChatFile(container_ / "chatlib/chatlib-u.db"), "lib");
    EXPECT_EQ(readChatFile(container_ / "chatlib/chatlib-u.db_raw"), "raw");
    EXPECT_EQ(readChatFile(container_ / "repository/repository-u.db"), "repo");
    EXPECT_FALSE(fs::exists(docs_ / "chatlib"));
    EXPECT_FALSE(fs::exists(docs_ / "repository"));

    // A file of the same name in the target: nothing is overwritten, the
    // source stays, and "repository" is not moved after the failure.
    writeChatFile(docs_ / "chatlib/chatlib-u.db", "older");
    writeChatFile(docs_ / "repository/repository-v.db", "v");
    ChatDatabasePaths::chatLibDBPath(std::string("u"));
    EXPECT_EQ(readChatFile(container_ / "chatlib/chatlib-u.db"), "lib");
    EXPECT_EQ(readChatFile(docs_ / "chatlib/chatlib-u.db"), "older");
    EXPECT_TRUE(fs::exists(docs_ / "repository/repository-v.db"));
    EXPECT_FALSE(fs::exists(container_ / "repository/repository-v.db"));
}

TEST_F(ChatFilesTest, RemovalOfOneUserAndOfAllWithoutFollowingLinks) {
    const fs::path lib = ChatDatabasePaths::chatLibDBPath(std::string("u"));
    const fs::path repo = ChatDatabasePaths::appRepositoryDBPath(std::string("u"));
    writeChatFile(lib, "l");
    writeChatFile(lib.string() + "_raw", "r");
    writeChatFile(repo, "m");
    // With false and true only the repository database goes; the chat library's file and its
    // "_raw" neighbour stay.
    ChatDatabasePaths::removeDazErerDBs(std::string("u"), false, true);
    EXPECT_FALSE(fs::exists(repo));
    EXPECT_TRUE(fs::exists(lib));
    EXPECT_TRUE(fs::exists(lib.string() + "_raw"));

    // Something outside the container, reachable through links inside it.
    const fs::path outside = dir_->path() / "outside";
    writeChatFile(outside / "keep.txt", "keep");
    writeChatFile(container_ / "chatlib/nested/deep.db", "d");
    // Two kinds of link are set up: one inside a folder to be removed, and, below, one in place of
    // the folder itself. Only the links may go, not what they point to.
    fs::create_directory_symlink(outside, container_ / "chatlib/link");
    // The real folder has to go first, or its name would be taken when the link is created.
    fs::remove_all(container_ / "repository");
    fs::create_directory_symlink(outside, container_ / "repository");
    // This creates the lock folder, so the check below can show that removing all databases spares
    // it.
    ChatDatabasePaths::dbLockFilePath();
    ChatDatabasePaths::removeAllDatabases();
    // symlink_status() looks at the link itself. A plain exists(path) follows it and would report
    // a link with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(container_ / "chatlib")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(container_ / "repository")));
    EXPECT_TRUE(fs::exists(container_ / "lock"));
    EXPECT_EQ(readChatFile(outside / "keep.txt"), "keep");
}

TEST_F(ChatFilesTest, NameCachesReadWhatWasWrittenWhole) {
    // No file gives no table, while a written empty table gives an empty one. Callers can thus
    // tell "never cached" from "cached, no names".
    EXPECT_FALSE(InstantMessageNameCache::getCachedValues());
    InstantMessageNameCache::cache({});
    EXPECT_EQ(readChatFile(container_ / "imc.json"), "{}");
    ASSERT_TRUE(InstantMessageNameCache::getCachedValues());
    EXPECT_TRUE(InstantMessageNameCache::getCachedValues()->empty());

    InstantMessageNameCache::cache({{"a@x", "Ann"}, {"b@x", "Bob"}});
    // Each write replaces the whole table and does not merge: the entries for a@x and b@x are gone
    // afterwards.
    InstantMessageNameCache::cache({{"c@x", "Cy"}});
    EXPECT_EQ(InstantMessageNameCache::getCachedValues(), (InstantMessageNameCache::Table{{"c@x", "Cy"}}));

    InstantMessageNameCache::cachePhoneNumberToXMPP({{"+49301", "a@x"}});
    EXPECT_EQ(InstantMessageNameCache::getCachedValuesPhoneNumberToXMPP(),
              (InstantMessageNameCache::Table{{"+49301", "a@x"}}));
    // A single value that is not a string rejects the whole table, just as text that is no JSON
    // does below; no partial table is returned.
    writeChatFile(container_ / "pnxmppc.json", R"({"+49301":5})");
    EXPECT_FALSE(InstantMessageNameCache::getCachedValuesPhoneNumberToXMPP());
    writeChatFile(container_ / "imc.json", "{not json");
    EXPECT_FALSE(InstantMessageNameCache::getCachedValues());
}

TEST(CharacterSetScalarsTest, EveryScalarOfTheCharacterMustBelong) {
    const framework::UnicodeScalarSet lettersOnly = [](char32_t c) { return c >= U'a' && c <= U'z'; };
    const framework::UnicodeScalarSet lettersAndMarks = [](char32_t c) {
        return (c >= U'a' && c <= U'z') || (c >= 0x0300 && c <= 0x036F);
    };
    const std::string accented = "e\u0301";  // e with a combining acute accent
    // What looks like one character is two scalars. The e is in the set but U+0301 is not, so the
    // answer is no until the set also covers the marks from U+0300 to U+036F.
    EXPECT_FALSE(framework::containsUnicodeScalars(lettersOnly, accented));
    EXPECT_TRUE(framework::containsUnicodeScalars(lettersAndMarks, accented));
    // Nothing in an empty string lies outside the set, so it belongs.
    EXPECT_TRUE(framework::containsUnicodeScalars(lettersOnly, ""));
    // The byte 0xFF occurs nowhere in valid UTF-8, so there is no scalar to test and the answer is
    // no.
    EXPECT_FALSE(framework::containsUnicodeScalars(lettersOnly, "\xFF"));
}

}  // namespace
