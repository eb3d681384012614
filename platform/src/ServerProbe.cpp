/*
 * Tests whether a server accepts TCP connections within a time limit, by resolving the host and
 * trying its addresses in turn until one connects. The attempts share one deadline, fixed before
 * the name lookup, so time spent on the lookup or on a slow address is lost to the addresses after
 * it.
 */
#include "platform/ServerProbe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

namespace {

// The probe's socket, closed on every way out.
class ProbeSocket {
public:
    // Non-blocking, so that connect returns at once and the wait can be bounded by poll.
    explicit ProbeSocket(const addrinfo& address)
        : fd_(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol)) {}
    ~ProbeSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool connects(const addrinfo& address, std::chrono::steady_clock::time_point end) {
    const ProbeSocket socket(address);
    const int fd = socket.fd();
    if (fd < 0) return false;
    bool taken = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!taken && errno == EINPROGRESS) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // Writable only means that the attempt has ended; SO_ERROR tells how, for example
        // ECONNREFUSED. With no time left poll is skipped, since a negative timeout would wait
        // without end.
        taken = left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    return taken;
}

}  // namespace

bool serverTakesConnections(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    if (host.empty() || port == 0) return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (const addrinfo* address = found; address; address = address->ai_next) {
        if (connects(*address, end)) return true;
        // Tested after the attempt, so the first address is tried even with a zero limit.
        if (std::chrono::steady_clock::now() >= end) break;
    }
    return false;
}

}  // namespace platform
