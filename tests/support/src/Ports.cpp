/*
 * Finds free loopback ports and probes whether ports are in use. The free-port functions let the
 * kernel choose a number and release it again on return, so it is a suggestion and not a
 * reservation: another process can take it before the caller binds it.
 */
#include "testsupport/Ports.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {

// Owns one descriptor and closes it on scope exit, which covers the early returns below. Copying
// is deleted because two owners would close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

Result<std::uint16_t> freePort(int type, const char* what) {
    Socket s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (s.fd() < 0) {
        return Error{std::string("free ") + what + " port: socket: " + std::strerror(errno)};
    }
    // Port 0 makes the kernel pick an unused port at bind; getsockname() then reads back which
    // one.
    sockaddr_in addr = loopback(0);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return Error{std::string("free ") + what + " port: bind: " + std::strerror(errno)};
    }
    socklen_t len = sizeof addr;
    if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return Error{std::string("free ") + what + " port: getsockname: " + std::strerror(errno)};
    }
    return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

// Tries the resolved addresses in turn until one accepts, so "localhost" works for a server on
// IPv4 or IPv6 alone. The connection is closed at once; the server sees a client that connects and
// leaves.
bool connectOnce(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return false;
    }
    bool connected = false;
    for (addrinfo* ai = found; ai != nullptr && !connected; ai = ai->ai_next) {
        Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        connected = s.fd() >= 0 && ::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) == 0;
    }
    ::freeaddrinfo(found);
    return connected;
}

}  // namespace

Result<std::uint16_t> freeTcpPort() {
    return freePort(SOCK_STREAM, "TCP");
}

Result<std::uint16_t> freeUdpPort() {
    return freePort(SOCK_DGRAM, "UDP");
}

// The deadline is checked after a failed attempt, so even a timeout of 0 tries once. A slow lookup
// or connect can overrun the timeout.
bool waitForTcpPort(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (connectOnce(host, port)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool isUdpPortBound(std::uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (s.fd() < 0) {
        return false;
    }
    sockaddr_in addr = loopback(port);
    // Only EADDRINUSE counts as bound; another bind error gives false. If the bind succeeds, the
    // probe itself holds the port until the socket closes on return.
    return ::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
}

}  // namespace testsupport
