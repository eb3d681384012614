#pragma once
// Whether the servers the program talks to can be reached from here: their
// addresses, and for each whether the system has a route to it, whatever the
// interface is called or whether it is loopback.

#include "NetworkState.h"

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

namespace sip::netdetail {

struct ServerAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family() const { return address.ss_family; }
};

// The host of a server text as accounts and logins hold it: "host",
// "host:port", "[v6]:port", "scheme://user@host:port/path", "sip:host;x=y".
// Empty when there is none.
std::string serverHostOf(std::string_view server);

// Every IPv4 and IPv6 address of the hosts: numeric texts, "localhost" and
// names under it (loopback, without asking anyone), and, only when
// `resolveNames`, other names through the resolver, which may wait on the
// network (a name that does not resolve gives none).
std::vector<ServerAddress> resolveServerHosts(const std::vector<std::string>& hosts, bool resolveNames);

// The routes to the addresses, by their source address: a datagram socket
// connect()ed to each, which sends nothing, fails only when the kernel has
// no route, and is then bound to the route's source (getsockname).
std::vector<ServerRoute> serverRoutesTo(const std::vector<ServerAddress>& addresses);

}  // namespace sip::netdetail
