// The process's own sockets as the worker lists them to sleep on: real
// sockets on loopback, listed, changed under the same descriptor numbers and
// listed again. What the listing remembers of a connected socket must never
// outlive the socket or its connection.

#include "OwnSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace {

// A descriptor closed at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A TCP listener on a free loopback port.
Descriptor listener() {
    Descriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(0);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd.get(), 8) != 0)
        return Descriptor();
    return fd;
}

Descriptor connectedTo(std::uint16_t port, int type = SOCK_STREAM) {
    Descriptor fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Descriptor();
    return fd;
}

std::optional<sip::OwnSocket> listed(int fd, bool withState = true) {
    for (const sip::OwnSocket& socket : sip::ownSockets(withState))
        if (socket.descriptor == fd) return socket;
    return std::nullopt;
}

TEST(OwnSockets, ListsTheProcesssIpSocketsWithBothEndsAndLeavesOthersOut) {
    Descriptor server = listener();
    ASSERT_GE(server.get(), 0);
    const std::uint16_t port = localPort(server.get());
    Descriptor client = connectedTo(port);
    ASSERT_GE(client.get(), 0);
    Descriptor accepted(accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
    Descriptor unbound(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Descriptor datagram = connectedTo(53, SOCK_DGRAM);
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const Descriptor local0(pair[0]), local1(pair[1]);

    // Twice: the second listing answers from what the first one asked.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto listening = listed(server.get());
        ASSERT_TRUE(listening);
        EXPECT_EQ(listening->local.port, port);
        EXPECT_EQ(listening->remote.port, 0);
        const auto connection = listed(client.get());
        ASSERT_TRUE(connection);
        EXPECT_FALSE(connection->udp);
        EXPECT_EQ(connection->remote.port, port);
        ASSERT_TRUE(connection->remote.address);
        EXPECT_EQ(connection->remote.address->text(), "127.0.0.1");
        EXPECT_TRUE(connection->established);
        const auto other = listed(accepted.get());
        ASSERT_TRUE(other);
        EXPECT_EQ(other->local.port, port);
        EXPECT_EQ(other->remote.port, localPort(client.get()));
        const auto fresh = listed(unbound.get());
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->local.port, 0);
        const auto lookUp = listed(datagram.get());
        ASSERT_TRUE(lookUp);
        EXPECT_TRUE(lookUp->udp);
        EXPECT_EQ(lookUp->remote.port, 53);
        EXPECT_FALSE(listed(local0.get()));
        EXPECT_FALSE(listed(local1.get()));
    }
    // Without the state asked, a connection is not said to be established.
    EXPECT_FALSE(listed(client.get(), false)->established);
}

TEST(OwnSockets, ADescriptorThatNamesAnotherSocketOrLostItsConnectionIsAskedAfresh) {
    Descriptor first = listener();
    Descriptor second = listener();
    ASSERT_GE(first.get(), 0);
    ASSERT_GE(second.get(), 0);
    const std::uint16_t firstPort = localPort(first.get());
    const std::uint16_t secondPort = localPort(second.get());
    Descriptor client = connectedTo(firstPort);
    ASSERT_GE(client.get(), 0);
    ASSERT_EQ(listed(client.get())->remote.port, firstPort);

    // The same number, another connection (as a closed descriptor's number
    // is handed out again).
    Descriptor other = connectedTo(secondPort);
    ASSERT_GE(other.get(), 0);
    ASSERT_EQ(dup2(other.get(), client.get()), client.get());
    EXPECT_EQ(listed(client.get())->remote.port, secondPort);

    // The far end resets the connection: the socket has no far end any more.
    Descriptor accepted(accept4(second.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(accepted.get(), 0);
    const linger reset{1, 0};
    ASSERT_EQ(setsockopt(accepted.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    accepted = Descriptor();
    for (int wait = 0; wait < 100 && listed(client.get())->remote.port != 0; ++wait) usleep(10000);
    const auto ended = listed(client.get());
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->remote.port, 0);
    EXPECT_FALSE(ended->established);
}

// A flood of connections fills the process's descriptor table: the sockets
// are still listed, so the worker keeps sleeping on them and the registrar's
// connection is still known. The listing once opened a folder each time and
// found nothing in a full table.
TEST(OwnSockets, AProcessOutOfDescriptorsStillListsItsSockets) {
    Descriptor server = listener();
    ASSERT_GE(server.get(), 0);
    Descriptor client = connectedTo(localPort(server.get()));
    ASSERT_GE(client.get(), 0);
    // Listed once before, as the worker lists them from its start.
    ASSERT_TRUE(listed(client.get()));

    struct Limit {
        rlimit saved{};
        bool set = false;
        ~Limit() {
            if (set) setrlimit(RLIMIT_NOFILE, &saved);
        }
    } limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit.saved), 0);
    rlimit lowered = limit.saved;
    lowered.rlim_cur = static_cast<rlim_t>(client.get()) + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    limit.set = true;
    std::vector<Descriptor> filling;
    for (;;) {
        Descriptor fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) {
            ASSERT_EQ(errno, EMFILE);
            break;
        }
        filling.push_back(std::move(fd));
    }

    const auto connection = listed(client.get());
    ASSERT_TRUE(connection) << "the full table hid the process's sockets";
    EXPECT_EQ(connection->remote.port, localPort(server.get()));
    EXPECT_TRUE(connection->established);
    EXPECT_TRUE(listed(server.get()));
    EXPECT_TRUE(listed(filling.back().get()));
}

}  // namespace
