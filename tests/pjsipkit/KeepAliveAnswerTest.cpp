// A keep-alive's answer told from other input waiting on a socket, and left
// there for the engine to read.

#include "KeepAliveAnswer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using sip::holdsOnlyKeepAliveAnswer;

// Checks holdsOnlyKeepAliveAnswer against real sockets. The table of inputs runs through one
// parameterised test, which writes each text into one end of a connected pair, checks the verdict
// at the other end and then reads that end to show the bytes are still there. Two more tests cover
// what the table cannot: descriptors with no stream bytes to judge, and datagrams. Each test opens
// and closes its own descriptors, so none depends on another.
struct WaitingInput {
    const char* what;
    std::string waiting;
    bool keepAliveAnswer;
};

class KeepAliveAnswerTest : public ::testing::TestWithParam<WaitingInput> {};

TEST_P(KeepAliveAnswerTest, OnAConnection) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const WaitingInput& c = GetParam();
    // The empty case sends nothing while both ends stay open, so the call meets a quiet socket and
    // not an end of stream.
    if (!c.waiting.empty()) {
        ASSERT_EQ(send(pair[1], c.waiting.data(), c.waiting.size(), 0), ssize_t(c.waiting.size()));
    }
    EXPECT_EQ(holdsOnlyKeepAliveAnswer(pair[0]), c.keepAliveAnswer) << c.what;
    // Nothing is taken from the socket.
    std::string left(64, '\0');
    // MSG_DONTWAIT keeps the empty case from blocking: recv returns -1 there, which the next line
    // turns into an empty string. The buffer is longer than any text in the table, so a cut-off
    // read cannot pass for a match.
    const auto read = recv(pair[0], left.data(), left.size(), MSG_DONTWAIT);
    EXPECT_EQ(read <= 0 ? std::string() : left.substr(0, read), c.waiting) << c.what;
    close(pair[0]);
    close(pair[1]);
}

// Length decides as well as content: four bytes of line ends count as an answer, five do not. The
// NUL case needs the count constructor, as the literal alone would make an empty string.
INSTANTIATE_TEST_SUITE_P(
    Inputs, KeepAliveAnswerTest,
    ::testing::Values(WaitingInput{"a registrar's answer", "\r\n", true}, WaitingInput{"a blank line pair", "\r\n\r\n", true},
                      WaitingInput{"a lone line feed", "\n", true}, WaitingInput{"nothing waiting", "", false},
                      WaitingInput{"a message", "OPTIONS sip:201@127.0.0.1 SIP/2.0\r\n", false},
                      WaitingInput{"an answer with a message behind it", "\r\nSIP/2.0 200 OK\r\n", false},
                      WaitingInput{"five line ends", "\r\n\r\n\r", false}, WaitingInput{"a short stray word", "ok\r\n", false},
                      WaitingInput{"a NUL", std::string(1, '\0'), false}));

TEST(KeepAliveAnswerOtherSockets, AClosedConnectionAListenerAndABadDescriptorAreNoAnswer) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    close(pair[1]);  // the far end went away: readable, nothing to read
    EXPECT_FALSE(holdsOnlyKeepAliveAnswer(pair[0]));
    close(pair[0]);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t size = sizeof address;
    // The bind left the port at 0, so the kernel chose one; connect needs it read back.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(holdsOnlyKeepAliveAnswer(listener));  // a pending connection
    close(client);
    close(listener);

    EXPECT_FALSE(holdsOnlyKeepAliveAnswer(-1));
}

TEST(KeepAliveAnswerOtherSockets, ADatagramOfLineEndsIsAnAnswer) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(send(pair[1], "\r\n\r\n", 4, 0), 4);
    EXPECT_TRUE(holdsOnlyKeepAliveAnswer(pair[0]));
    char byte[8];
    // The line ends must be taken first, or they would still stand at the head of the queue when
    // INVITE is judged.
    ASSERT_EQ(recv(pair[0], byte, sizeof byte, 0), 4);
    ASSERT_EQ(send(pair[1], "INVITE", 6, 0), 6);
    EXPECT_FALSE(holdsOnlyKeepAliveAnswer(pair[0]));
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
