/*
 * Receives RTP on a loopback UDP port and keeps the parsed packets for a test to inspect. A
 * background thread runs from construction to destruction and appends under the mutex, while
 * packets() and events() work on copies and can be called during reception.
 */
#include "testsupport/RtpReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {

Result<std::unique_ptr<RtpReader>> RtpReader::start() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{std::string("socket: ") + std::strerror(errno)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // RTP ports are even; try a few until one binds.
    for (std::uint16_t port = 30000 + static_cast<std::uint16_t>((::getpid() % 1000) * 2); port < 60000; port += 2) {
        address.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return std::unique_ptr<RtpReader>(new RtpReader(fd, port));
        }
    }
    ::close(fd);
    return Error{"no free RTP port"};
}

// The thread starts inside the initializer list, so the members run() uses must be declared before
// thread_.
RtpReader::RtpReader(int socket, std::uint16_t port) : socket_(socket), port_(port), thread_([this] { run(); }) {}

RtpReader::~RtpReader() {
    // The 50 ms poll timeout bounds how long the thread takes to see the flag. The socket is
    // closed only after the join, since the thread still uses it until then.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
}

void RtpReader::run() {
    std::uint8_t buffer[2048];
    while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 12 || (buffer[0] >> 6) != 2) continue;
        const std::size_t csrc = buffer[0] & 0x0F;
        // The fixed header has 12 bytes, plus 4 per contributing source: a first byte of 0x82
        // means version 2 with two sources, so the payload starts at 20.
        const std::size_t header = 12 + 4 * csrc;
        if (static_cast<std::size_t>(n) < header) continue;
        Packet packet;
        packet.marker = (buffer[1] & 0x80) != 0;
        packet.payloadType = buffer[1] & 0x7F;
        packet.timestamp = (std::uint32_t{buffer[4]} << 24) | (std::uint32_t{buffer[5]} << 16) |
                           (std::uint32_t{buffer[6]} << 8) | buffer[7];
        packet.payload.assign(buffer + header, buffer + n);
        packet.arrival = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        packets_.push_back(std::move(packet));
    }
}

std::vector<RtpReader::Packet> RtpReader::packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<RtpReader::Event> RtpReader::events(std::uint8_t payloadType) const {
    std::vector<Event> out;
    bool first = true;
    std::uint32_t last = 0;
    for (const auto& packet : packets()) {
        if (packet.payloadType != payloadType || packet.payload.size() < 4) continue;
        // Packets repeated for one event carry the same timestamp, so only the first gives an
        // Event: 800, 800, 960 makes two. The flag is needed because 0 is a valid first timestamp.
        if (!first && packet.timestamp == last) continue;
        first = false;
        last = packet.timestamp;
        out.push_back(Event{packet.payload[0], packet.arrival});
    }
    return out;
}

}  // namespace testsupport
