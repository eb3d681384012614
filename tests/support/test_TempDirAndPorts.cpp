/*
 * Checks temporary folders, on disk and in memory, and the port helpers against the real file
 * system and loopback sockets. The folder test steers removal through an environment variable,
 * which holds for the whole process and is therefore unset at the end. The port test takes free
 * ports, binds them itself and watches the helpers' answers change.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/Ports.h"
#include "testsupport/TempDir.h"

using namespace std::chrono_literals;

namespace {

// The same for a folder on disk and one in memory.
TEST(TempDir, IsRemovedWithItsContentUnlessKeepIsSet) {
    using Create = testsupport::Result<testsupport::TempDir> (*)(std::string_view);
    for (const bool keep : {false, true}) {
        if (keep) {
            ::setenv(testsupport::kKeepTestDirsEnv, "1", 1);
        } else {
            ::unsetenv(testsupport::kKeepTestDirsEnv);
        }
        // Both functions share one signature, so the same body runs for each; with the two values
        // of keep that makes four passes.
        for (const Create create : {&testsupport::TempDir::create, &testsupport::TempDir::createInMemory}) {
            // Declared outside the inner block, so the path can still be looked up once the folder
            // object is gone.
            std::filesystem::path path;
            {
                auto dir = create("keep");
                ASSERT_TRUE(dir) << dir.error();
                path = dir->path();
                // The mode must be exactly 0700: everything for the owner, nothing for group or
                // others.
                EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                          std::filesystem::perms::owner_all);
                // Nested content makes the removal prove that it is recursive, as a plain rmdir
                // fails on a folder that is not empty.
                std::filesystem::create_directories(path / "a" / "b");
                ASSERT_TRUE(testsupport::writeTextFile(path / "a" / "b" / "f", "x"));
                // Moving must hand over the folder, not remove it twice.
                testsupport::TempDir moved = std::move(dir).value();
                EXPECT_EQ(moved.path(), path);
            }
            EXPECT_EQ(std::filesystem::exists(path), keep) << path;
            // Clears away the folder that was kept; where it is already gone, remove_all does
            // nothing.
            std::filesystem::remove_all(path);
        }
    }
    ::unsetenv(testsupport::kKeepTestDirsEnv);
}

TEST(TempDir, RejectsLabelsThatAreNotPlainNames) {
    for (const char* label : {"", "../x", "a/b", "..", "with space"}) {
        EXPECT_FALSE(testsupport::TempDir::create(label)) << label;
        EXPECT_FALSE(testsupport::TempDir::createInMemory(label)) << label;
    }
}

TEST(Ports, FreePortsCanBeBoundAndWaitingSeesAListener) {
    auto tcp = testsupport::freeTcpPort();
    ASSERT_TRUE(tcp) << tcp.error();
    auto udp = testsupport::freeUdpPort();
    ASSERT_TRUE(udp) << udp.error();
    EXPECT_FALSE(testsupport::isUdpPortBound(*udp));

    // Nothing listens yet: the wait gives up after its timeout.
    EXPECT_FALSE(testsupport::waitForTcpPort("127.0.0.1", *tcp, 50ms));

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(*tcp);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // No accept is needed: the kernel completes connections into the listen backlog by itself.
    EXPECT_TRUE(testsupport::waitForTcpPort("127.0.0.1", *tcp, 2s));
    EXPECT_TRUE(testsupport::waitForTcpPort("localhost", *tcp, 2s));
    ::close(listener);

    const int udpSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The address is reused with another port; TCP and UDP ports are separate, so the two sockets
    // cannot collide.
    addr.sin_port = htons(*udp);
    ASSERT_EQ(::bind(udpSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(testsupport::isUdpPortBound(*udp));
    ::close(udpSocket);
}

}  // namespace
