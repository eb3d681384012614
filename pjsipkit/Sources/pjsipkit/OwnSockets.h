#pragma once
// The process's own IP sockets (TCP and UDP), found among its descriptors,
// with their two ends. What cannot change while a descriptor names the same
// socket (that it is no IP socket, or the kind and ends of a connected one)
// is remembered, so a listing asks a known connected socket only whether it
// still has its far end. After the first listing none opens a descriptor,
// so a process out of descriptors still lists its sockets.

#include "RequestGuard.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sip {

// One end of a socket: its port (0 when there is none) and address.
struct SocketEnd {
    std::uint16_t port = 0;
    std::optional<PeerAddress> address;
};

// One IP socket of this process.
struct OwnSocket {
    bool udp = false;
    SocketEnd local;
    SocketEnd remote;  // port 0 when not connected
    bool established = false;  // a TCP connection in the established state
    int descriptor = -1;
};

// The process's IP sockets in the order of their descriptors; `withState`:
// with each TCP connection's state read afresh.
std::vector<OwnSocket> ownSockets(bool withState);

}  // namespace sip
