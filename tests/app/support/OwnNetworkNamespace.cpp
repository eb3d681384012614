// Tests of the running program bind the chat server to the standard port,
// and some give their network a default route so that the program takes the
// machine for online. Where the test process may make a network namespace of
// its own (as root), it moves there before main(): its loopback up and, where
// the namespace it left had a default route, a link with one (nothing answers
// there; the program's network monitor only looks for the route). Then the
// program, its peers and any link a test adds are seen by no other test, and
// these tests may run beside the rest of the suite. Elsewhere nothing changes
// (CTest's resource lock still keeps them one at a time).
//
// Before main() the process has one thread, so the whole process moves.
// Children (the program, the driver re-running this binary, the peers)
// inherit the namespace; its link (present with or without the route) keeps a
// re-run binary from moving on, whatever environment it was given.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "DefaultRoute.h"

// Named, so that no other source of a unity batch clashes with these helpers.
namespace own_network_namespace {
namespace {

constexpr const char* kLink = "calvoria-ns0";

bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool addLink(bool withDefaultRoute) {
    if (!run("ip link add " + std::string(kLink) + " type veth peer name calvoria-ns1")) return false;
    if (!withDefaultRoute) return true;
    return run("ip addr add 10.213.1.2/24 dev " + std::string(kLink)) && run("ip link set calvoria-ns1 up") &&
           run("ip link set " + std::string(kLink) + " up") &&
           run("ip route add default via 10.213.1.1 dev " + std::string(kLink));
}

const bool kInOwnNetwork = [] {
    if (::geteuid() != 0 || ::if_nametoindex(kLink) != 0) return false;
    const bool online = apptest::hasDefaultRoute();
    if (::unshare(CLONE_NEWNET) != 0) return false;
    // A namespace unlike the one left would change what the tests see.
    if (!bringLoopbackUp() || !addLink(online)) std::abort();
    return true;
}();

}  // namespace
}  // namespace own_network_namespace
