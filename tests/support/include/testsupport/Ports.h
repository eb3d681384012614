#pragma once
// Loopback ports for test servers.
//
// A free port is found by binding port 0 on 127.0.0.1 and reading the number
// back; it is free at that moment only, so launchers retry with a new port
// when their server loses the race for it.

#include <chrono>
#include <cstdint>
#include <string>

#include "testsupport/Result.h"

namespace testsupport {

Result<std::uint16_t> freeTcpPort();
Result<std::uint16_t> freeUdpPort();

// True once a TCP connection to host:port succeeds; false when `timeout`
// passes first. Tries again every few milliseconds.
bool waitForTcpPort(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

// True when some socket holds UDP port `port` on 127.0.0.1 (a bind there
// fails with "address in use").
bool isUdpPortBound(std::uint16_t port);

}  // namespace testsupport
