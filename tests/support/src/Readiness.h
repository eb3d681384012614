#pragma once
// Shared start-up steps of the server launchers (internal).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace testsupport::detail {

// How long a server may take to come up, and how often a launcher tries
// again with new ports when its server lost a port race or died early.
inline constexpr std::chrono::milliseconds kStartTimeout{15000};
inline constexpr int kStartAttempts = 4;

// Waits until `ready()` is true while the child keeps running. The error
// names the server and carries its log tail.
Status waitUntil(ChildProcess& child, const std::function<bool()>& ready, std::chrono::milliseconds timeout);

// True when a process of group `pgid` holds a socket bound to `port` (TCP:
// listening). Tells a server's own socket from one another test started on
// the same port after a lost race.
bool groupHoldsPort(int pgid, bool tcp, std::uint16_t port);

// True when a unix stream socket at `path` accepts a connection.
bool unixSocketAnswers(const std::string& path);

// Waits until every port accepts TCP connections on host and is held by the
// child's process group.
Status waitForTcpPorts(ChildProcess& child, const std::string& host, const std::vector<std::uint16_t>& ports,
                       std::chrono::milliseconds timeout = kStartTimeout);

}  // namespace testsupport::detail
