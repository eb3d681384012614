// When a path counts as satisfied, what it reports, and its texts.

#include "NetworkState.h"

#include <pjsipkit/network/NetworkPath.h>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

// A named namespace keeps the using-directive out of the other test sources
// compiled in the same batch.
namespace networkpathtest {
namespace {

using sip::NetworkPath;
using namespace sip::netdetail;

// A link needs both flags to be usable here; wlan0 below has only IFF_UP and stands for a link
// without carrier.
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

// lo (1), eth0 (2), wwan0 (3), wlan0 (4, up but no carrier).
NetworkState baseState() {
    // The base has no routes and only loopback addresses, so it is unsatisfied by itself and each
    // case adds just what it is about.
    NetworkState s;
    s.links = {{1, "lo", kUpRunning | IFF_LOOPBACK}, {2, "eth0", kUpRunning}, {3, "wwan0", kUpRunning},
               {4, "wlan0", IFF_UP}};
    s.addresses = {{1, AF_INET, "127.0.0.1", false}, {1, AF_INET6, "::1", false}};
    // With a name server present, supportsDNS depends only on whether the path is satisfied, which
    // the loop below relies on.
    s.hasNameServer = true;
    return s;
}

// A default route counts only if its link is known, not loopback, has carrier and holds a
// non-link-local address of the route's family. A server route is given by its source address
// instead, which must belong to an interface with carrier; there loopback is accepted.
TEST(NetworkPathRules, SatisfiedNeedsADefaultRouteOutOfAUsableInterfaceWithAnAddressOfItsFamily) {
    struct Case {
        const char* label;
        std::vector<AddressState> addresses;
        std::vector<DefaultRoute> routes;
        bool satisfied, v4, v6;
        // Last and defaulted, so rows about default routes alone can leave it out.
        std::vector<ServerRoute> serverRoutes = {};
    };
    // Most failing rows miss one condition. For example, index 9 is in no link, and fe80::1 is
    // flagged link-local, so an IPv6 default route beside it does not make the path usable.
    const Case cases[] = {
        {"nothing", {}, {}, false, false, false},
        {"address without route", {{2, AF_INET, "10.0.0.2", false}}, {}, false, false, false},
        {"route without address", {}, {{AF_INET, 2, "10.0.0.1", 0}}, false, false, false},
        {"ipv4 address and route", {{2, AF_INET, "10.0.0.2", false}}, {{AF_INET, 2, "10.0.0.1", 0}}, true, true, false},
        {"route through loopback", {}, {{AF_INET, 1, "", 0}}, false, false, false},
        {"route through a link without carrier",
         {{4, AF_INET, "10.1.0.2", false}}, {{AF_INET, 4, "10.1.0.1", 0}}, false, false, false},
        {"address on another interface than the route",
         {{3, AF_INET, "10.0.0.2", false}}, {{AF_INET, 2, "10.0.0.1", 0}}, false, false, false},
        {"ipv6 route with only a link-local address",
         {{2, AF_INET6, "fe80::1", true}}, {{AF_INET6, 2, "fe80::ff%eth0", 0}}, false, false, false},
        {"ipv6 route with a global address",
         {{2, AF_INET6, "2001:db8::2", false}}, {{AF_INET6, 2, "fe80::ff%eth0", 0}}, true, false, true},
        {"ipv4 route but only an ipv6 address",
         {{2, AF_INET6, "2001:db8::2", false}}, {{AF_INET, 2, "10.0.0.1", 0}}, false, false, false},
        {"route of unknown interface", {{2, AF_INET, "10.0.0.2", false}}, {{AF_INET, 9, "", 0}}, false, false, false},
        {"no default route, a server on loopback", {}, {}, true, true, false, {{AF_INET, "127.0.0.1"}}},
        {"no default route, a server on the link's subnet",
         {{2, AF_INET6, "2001:db8::2", false}}, {}, true, false, true, {{AF_INET6, "2001:db8::2"}}},
        {"a server route out of a link without carrier",
         {{4, AF_INET, "10.1.0.2", false}}, {}, false, false, false, {{AF_INET, "10.1.0.2"}}},
        {"a server route from an address no interface has", {}, {}, false, false, false, {{AF_INET, "10.5.0.2"}}},
        {"a default route and a server route over ipv6", {{2, AF_INET, "10.0.0.2", false}, {2, AF_INET6, "2001:db8::2", false}},
         {{AF_INET, 2, "10.0.0.1", 0}}, true, true, true, {{AF_INET6, "2001:db8::2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NetworkState s = baseState();
        // Case addresses are added to the loopback ones, while routes and server routes replace
        // the empty lists.
        s.addresses.insert(s.addresses.end(), c.addresses.begin(), c.addresses.end());
        s.routes = c.routes;
        s.serverRoutes = c.serverRoutes;
        // The state is normalized before it is evaluated, as is done again below after a metric is
        // edited.
        normalize(s);
        const NetworkPath path = evaluatePath(s);
        EXPECT_EQ(path.isSatisfied(), c.satisfied);
        EXPECT_EQ(path.supportsIPv4, c.v4);
        // The families are judged separately and then combined: in the last row IPv4 comes from
        // the default route and IPv6 only from the server route.
        EXPECT_EQ(path.supportsIPv6, c.v6);
        EXPECT_EQ(path.supportsDNS, c.satisfied);
        // The reason is the same for satisfied and unsatisfied paths, so it can't be used to tell
        // them apart.
        EXPECT_EQ(path.unsatisfiedReason, NetworkPath::UnsatisfiedReason::notAvailable);
    }
}

TEST(NetworkPathRules, ReportsInterfacesGatewaysAndCostOfThePreferredRoute) {
    NetworkState s = baseState();
    s.addresses.push_back({2, AF_INET, "10.0.0.2", false});
    s.addresses.push_back({3, AF_INET, "100.64.0.2", false});
    // The wlan0 route has the lowest metric, 50, but its link has no carrier, so neither its
    // gateway nor its cost may show up. Of the rest, wwan0 with 100 comes before eth0 with 600.
    s.routes = {{AF_INET, 2, "10.0.0.1", 600}, {AF_INET, 3, "100.64.0.1", 100}, {AF_INET, 4, "10.1.0.1", 50}};
    normalize(s);
    NetworkPath path = evaluatePath(s);
    ASSERT_TRUE(path.isSatisfied());
    // wlan0 has no carrier; lo is never offered.
    EXPECT_EQ(path.availableInterfaces,
              (std::vector<sip::NetworkInterface>{{"eth0", sip::NetworkInterfaceType::wiredEthernet, 2},
                                                  {"wwan0", sip::NetworkInterfaceType::cellular, 3}}));
    EXPECT_EQ(path.gateways, (std::vector<std::string>{"100.64.0.1", "10.0.0.1"}));
    EXPECT_TRUE(path.isExpensive);  // the cellular route has the lowest usable metric

    // Index 1 must still be the wwan0 route after normalize; it is in the order listed above and
    // also in metric order (50, 100, 600). Raising it from 100 to 700 puts it behind eth0 with
    // 600.
    s.routes[1].metric = 700;  // ethernet preferred now
    normalize(s);
    path = evaluatePath(s);
    EXPECT_FALSE(path.isExpensive);
    EXPECT_EQ(path.gateways, (std::vector<std::string>{"10.0.0.1", "100.64.0.1"}));

    // Only the name server goes away; the routes still give a usable path, so supportsDNS needs
    // both.
    s.hasNameServer = false;
    EXPECT_FALSE(evaluatePath(s).supportsDNS);
}

// Each field has its own line in a fixed order, with no line break after the last. Interfaces
// appear by name only, without type or index.
TEST(NetworkPathTexts, DebugDescriptionHasItsEightLines) {
    NetworkPath path;
    // The reason is left at its default and is printed even though the path is satisfied.
    path.status = NetworkPath::Status::satisfied;
    path.availableInterfaces = {{"eth0", sip::NetworkInterfaceType::wiredEthernet, 2},
                                {"wwan0", sip::NetworkInterfaceType::cellular, 3}};
    path.supportsIPv4 = true;
    path.supportsDNS = true;
    path.gateways = {"10.0.0.1", "fe80::1%eth0"};
    EXPECT_EQ(path.customDebugDescription(),
              "status: satisfied\n"
              "unsatisfiedReason: notAvailable (No reason is given)\n"
              "availableInterfaces: [eth0, wwan0]\n"
              "isExpensive: false\n"
              "supportsIPv4: true\n"
              "supportsIPv6: false\n"
              "supportsDNS: true\n"
              "gateways: [10.0.0.1, fe80::1%eth0]");
    // "status: unsatisfied" has 19 characters and the line break makes 20, so this checks the
    // whole first line of a default path.
    EXPECT_EQ(NetworkPath().customDebugDescription().substr(0, 20), "status: unsatisfied\n");
}

TEST(NetworkPathTexts, UnsatisfiedReasonTexts) {
    using R = NetworkPath::UnsatisfiedReason;
    EXPECT_EQ(sip::customDebugDescription(R::notAvailable), "notAvailable (No reason is given)");
    EXPECT_EQ(sip::customDebugDescription(R::cellularDenied), "cellularDenied (The user has disabled cellular)");
    EXPECT_EQ(sip::customDebugDescription(R::wifiDenied), "wifiDenied (The user has disabled Wi-Fi)");
    EXPECT_EQ(sip::customDebugDescription(R::localNetworkDenied),
              "localNetworkDenied (The user has disabled local network access)");
    // This reason has no text of its own and gets the fallback text.
    EXPECT_EQ(sip::customDebugDescription(R::vpnInactive), "default (unknown)");
}

}  // namespace
}  // namespace networkpathtest
