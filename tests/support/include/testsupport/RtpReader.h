#pragma once
// Receives RTP on a free UDP port of 127.0.0.1 (the port a SIPp SDP names)
// and keeps what arrived: per packet its payload type, timestamp, payload
// and arrival time. RFC 2833 telephone events are read from the packets of
// their payload type; 16-bit PCMU/PCMA audio can be taken out for analysis.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport/Result.h"

namespace testsupport {

class RtpReader {
public:
    struct Packet {
        std::uint8_t payloadType = 0;
        bool marker = false;
        std::uint32_t timestamp = 0;
        std::vector<std::uint8_t> payload;
        std::chrono::steady_clock::time_point arrival;
    };
    // One telephone event: the first packet of each event timestamp.
    struct Event {
        int code = -1;
        std::chrono::steady_clock::time_point arrival;
    };

    static Result<std::unique_ptr<RtpReader>> start();
    ~RtpReader();
    RtpReader(const RtpReader&) = delete;
    RtpReader& operator=(const RtpReader&) = delete;

    std::uint16_t port() const { return port_; }
    std::vector<Packet> packets() const;
    std::vector<Event> events(std::uint8_t payloadType) const;

private:
    RtpReader(int socket, std::uint16_t port);
    void run();

    int socket_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Packet> packets_;
    std::thread thread_;
};

}  // namespace testsupport
