// Runs only under the watchdog's hang hook (see tests/support/CMakeLists.txt):
// kamailio is frozen once it answers, and this test then waits for its reply
// without any bound, as a careless test would. Only the watchdog can end it;
// CTest checks that it did so before the TIMEOUT and printed kamailio's log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "testsupport/KamailioServer.h"
#include "testsupport/TestCa.h"

TEST(TestWatchdog, FrozenPeerEndsTheTestWithItsLog) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto server = testsupport::KamailioServer::start(**ca, {.user = "alice", .password = "secret"});
    ASSERT_TRUE(server) << server.error();

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((*server)->tcpPort());
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string options =
        "OPTIONS sip:localhost SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5999;branch=z9hG4bK-watchdog\r\n"
        "From: <sip:probe@localhost>;tag=1\r\nTo: <sip:localhost>\r\nCall-ID: watchdog-probe\r\n"
        "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(::send(fd, options.data(), options.size(), 0), static_cast<ssize_t>(options.size()));
    char answer[512];
    // No time-out on purpose: the frozen kamailio never answers.
    const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
    ::close(fd);
    FAIL() << "the frozen peer answered (" << got << " bytes): the hang hook did not apply";
}
