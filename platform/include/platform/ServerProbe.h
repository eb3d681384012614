#pragma once
// Whether a server takes a TCP connection at all, for a server that could not
// be reached (a registrar, the chat server): its return is seen as soon as it
// takes connections again instead of at the end of the current wait of a
// retry back-off.
// A blocking call for a background thread; the connection is closed at once
// and nothing is sent on it.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// `host` is a name or a numeric address (IPv6 without brackets). True when
// one of its addresses took a connection on `port` within `limit`.
bool serverTakesConnections(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace platform
