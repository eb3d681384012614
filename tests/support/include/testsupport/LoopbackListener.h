#pragma once
// A host that should never be reached, or one that never answers: a UDP
// socket and a TCP listener on one loopback address and port, counting every
// datagram and connection that arrives. Port 0 takes a free port (the same
// number for both). Connections are closed as they are counted, or held open
// (what the host holds is what waits on it) until close().

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class LoopbackListener {
public:
    enum class Connections { closed, held };

    // Nothing when either socket cannot be bound. A free UDP port's TCP twin
    // may be taken (another test's connection has it as its own port): with
    // port 0 another free port is tried then.
    static std::unique_ptr<LoopbackListener> open(const std::string& address, std::uint16_t port,
                                                  Connections connections = Connections::closed) {
        for (int attempt = 0; attempt < (port == 0 ? 50 : 1); ++attempt)
            if (auto made = tryOpen(address, port, connections)) return made;
        return nullptr;
    }
    ~LoopbackListener() { close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }

    // Datagrams and connections that arrived so far (reads what is waiting).
    int heard() {
        char buffer[65536];
        while (udp_ >= 0 && ::recv(udp_, buffer, sizeof buffer, 0) >= 0) ++heard_;
        for (int client; tcp_ >= 0 && (client = ::accept(tcp_, nullptr, nullptr)) >= 0;) {
            if (connections_ == Connections::held) held_.push_back(client);
            else ::close(client);
            ++heard_;
        }
        return heard_;
    }
    // The connections held open now (takes what is waiting).
    std::size_t held() {
        heard();
        return held_.size();
    }
    // Ends the held connections and stops listening.
    void close() {
        for (int client : held_) ::close(client);
        held_.clear();
        if (udp_ >= 0) ::close(udp_);
        if (tcp_ >= 0) ::close(tcp_);
        udp_ = tcp_ = -1;
    }

private:
    static std::unique_ptr<LoopbackListener> tryOpen(const std::string& address, std::uint16_t port,
                                                     Connections connections) {
        std::unique_ptr<LoopbackListener> made(new LoopbackListener());
        made->address_ = address;
        made->connections_ = connections;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return nullptr;
        made->udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (made->udp_ < 0 || ::bind(made->udp_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return nullptr;
        socklen_t length = sizeof at;
        ::getsockname(made->udp_, reinterpret_cast<sockaddr*>(&at), &length);
        made->port_ = ntohs(at.sin_port);
        made->tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(made->tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (made->tcp_ < 0 || ::bind(made->tcp_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(made->tcp_, 16) != 0)
            return nullptr;
        return made;
    }

    LoopbackListener() = default;
    std::string address_;
    std::uint16_t port_ = 0;
    Connections connections_ = Connections::closed;
    int udp_ = -1;
    int tcp_ = -1;
    int heard_ = 0;
    std::vector<int> held_;
};

}  // namespace testsupport
