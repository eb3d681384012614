// Libraries that the program's shared core library opens at their first use
// rather than at the program's start: a test program linked like the program
// (against the core library alone) reads and writes through them. Without
// the open before the first call, the process ends at that call with an
// unresolved symbol.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "DazErerKit/AppInterfaceBridge.h"
#include "framework/Contacts/PersistantValues.h"
#include "platform/RuntimeLog.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace {

constexpr const char* kWithoutChatLibrary = "CALVORIA_TEST_CORE_WITHOUT_CHAT_LIBRARY";

TEST(LibrariesOpenedLate, TheContactIndexFileAndAChatStanzaAreReadThroughThem) {
    framework::PersistantValues values;
    values.numberOfContacts = 3;
    values.creationDate = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const auto encoded = values.encode();
    ASSERT_TRUE(encoded) << encoded.error().message;
    const auto decoded = framework::PersistantValues::decode(encoded.value());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded.value().numberOfContacts, 3);
    EXPECT_EQ(decoded.value().creationDate, values.creationDate);

    // The sender's addresses are gloox's forms, which come with the chat
    // library.
    const auto descriptor =
        dazererkit::AppInterfaceBridge::limitedDescriptorFromStanza("<message from='bob@localhost/77' id='M-1'/>");
    ASSERT_TRUE(descriptor);
    EXPECT_NE(descriptor->find("M-1"), std::string::npos);
    EXPECT_NE(descriptor->find("\"address\":\"bob@localhost\""), std::string::npos) << *descriptor;
    EXPECT_NE(descriptor->find("\"address_full\":\"bob@localhost/77\""), std::string::npos) << *descriptor;
    EXPECT_FALSE(dazererkit::AppInterfaceBridge::limitedDescriptorFromStanza("not xml"));
}

// Run by the test below in a process whose core library has no chat library
// beside it.
TEST(LibrariesOpenedLate, ChildWithoutTheChatLibrary) {
    if (std::getenv(kWithoutChatLibrary) == nullptr) GTEST_SKIP() << "runs as the child of the test below";
    EXPECT_FALSE(dazererkit::AppInterfaceBridge::limitedDescriptorFromStanza("<message from='bob@localhost/77' id='M-1'/>"));
    EXPECT_NE(platform::RuntimeLog::lastError().find("libQVRChat.so"), std::string::npos)
        << platform::RuntimeLog::lastError();
}

TEST(LibrariesOpenedLate, AMissingChatLibraryLeavesTheChatUnavailableAndTheProgramRunning) {
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&dazererkit::AppInterfaceBridge::limitedDescriptorFromStanza), &info), 0);
    const std::filesystem::path core = info.dli_fname;
    ASSERT_TRUE(std::filesystem::exists(core.parent_path() / "libQVRChat.so"));
    auto folder = testsupport::TempDir::create("no-chat-library");
    ASSERT_TRUE(folder) << folder.error();
    // The core's own copy, found first through the library path, looks for
    // the chat library in its own folder.
    std::filesystem::copy_file(std::filesystem::canonical(core), folder->path() / core.filename());

    testsupport::ChildProcess::Options options;
    options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    options.args = {"--gtest_filter=LibrariesOpenedLate.ChildWithoutTheChatLibrary"};
    options.env[kWithoutChatLibrary] = "1";
    options.env["LD_LIBRARY_PATH"] = folder->path().string();
    auto finished = testsupport::ChildProcess::run(options, std::chrono::seconds(30));
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(finished->exitStatus, 0) << finished->process->logTail();
    EXPECT_NE(finished->process->stdoutText().find("[  PASSED  ] 1 test"), std::string::npos)
        << finished->process->logTail();
}

}  // namespace
