#pragma once
// What the path monitor reads from the system, and how a path is judged from
// it. Kept apart from the reading so the rules can be checked on plain data.

#include "InterfaceTable.h"

#include <pjsipkit/network/NetworkPath.h>

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace sip::netdetail {

// One way out of a default route (a multipath route gives several).
struct DefaultRoute {
    int family = 0;        // AF_INET or AF_INET6
    unsigned oif = 0;      // output interface index; 0 when the kernel gave none
    std::string gateway;   // numeric text, empty for a device route
    std::uint32_t metric = 0;

    friend bool operator==(const DefaultRoute&, const DefaultRoute&) = default;
};

// A route to a server's address, known by the address it sends from.
struct ServerRoute {
    int family = 0;
    std::string source;  // numeric text, without zone

    friend bool operator==(const ServerRoute&, const ServerRoute&) = default;
    friend auto operator<=>(const ServerRoute&, const ServerRoute&) = default;
};

struct LinkState {
    unsigned index = 0;
    std::string name;
    unsigned flags = 0;

    friend bool operator==(const LinkState&, const LinkState&) = default;
};

struct AddressState {
    unsigned index = 0;
    int family = 0;
    std::string text;  // without zone
    bool linkLocal = false;

    friend bool operator==(const AddressState&, const AddressState&) = default;
};

struct NetworkState {
    std::vector<LinkState> links;          // by index
    std::vector<AddressState> addresses;   // sorted
    std::vector<DefaultRoute> routes;      // sorted by metric, then family
    // The routes the system has to the servers the program talks to, each
    // once; the path counts them whichever interface (loopback too) they
    // leave by, while that interface is up.
    std::vector<ServerRoute> serverRoutes;
    bool hasNameServer = false;

    friend bool operator==(const NetworkState&, const NetworkState&) = default;
};

// Puts the lists in their canonical order so that equal states compare equal.
void normalize(NetworkState& state);

NetworkPath evaluatePath(const NetworkState& state);

}  // namespace sip::netdetail
