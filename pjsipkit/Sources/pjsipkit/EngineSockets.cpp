// The engine's own sockets, found among the process's descriptors: its
// listeners, the connections accepted on them, its connections to the
// servers of its accounts, and name look-ups (UDP to port 53). liblinphone does not hand out its descriptors;
// the worker only sleeps on these until one has something to read. The far
// ends of its connections to the servers are its accounts' registrars.

#include "LinphoneStack.h"

#include <linphone/core.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sip {

namespace {

// The descriptors this process has open.
std::vector<int> ownDescriptors() {
    std::vector<int> descriptors;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return descriptors;
    const int listing = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor != listing) descriptors.push_back(descriptor);
    }
    closedir(dir);
    return descriptors;
}

struct Endpoint {
    std::uint16_t port = 0;
    std::optional<PeerAddress> address;
};

Endpoint endpointOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    Endpoint endpoint;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        endpoint.port = ntohs(v4.sin_port);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) endpoint.address = PeerAddress::parse(text);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        endpoint.port = ntohs(v6.sin6_port);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) endpoint.address = PeerAddress::parse(text);
    }
    return endpoint;
}

// One IP socket of this process.
struct OwnSocket {
    bool udp = false;
    Endpoint local;
    Endpoint remote;  // port 0 when not connected
    bool established = false;  // a TCP connection in the established state
    int descriptor = -1;
};

// Each of the process's own descriptors is asked directly: the system's
// socket tables (/proc/net/tcp and the like) list every socket of the
// machine, and reading them cost milliseconds on each received request on
// a busy host.
template <class Visit>
void forEachOwnSocket(Visit visit) {
    for (const int descriptor : ownDescriptors()) {
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        int domain = 0, type = 0;
        socklen_t length = sizeof domain;
        if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) continue;
        if (domain != AF_INET && domain != AF_INET6) continue;
        length = sizeof type;
        if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0) continue;
        if (type != SOCK_STREAM && type != SOCK_DGRAM) continue;
        OwnSocket socket;
        socket.udp = type == SOCK_DGRAM;
        socket.descriptor = descriptor;
        sockaddr_storage address {};
        socklen_t size = sizeof address;
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0) socket.local = endpointOf(address);
        address = {};
        size = sizeof address;
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0) socket.remote = endpointOf(address);
        if (!socket.udp) {
            tcp_info info {};
            socklen_t infoLength = sizeof info;
            socket.established = getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0 &&
                                 info.tcpi_state == TCP_ESTABLISHED;
        }
        visit(socket);
    }
}

// The engine's listening ports and its accounts' server ports.
std::set<std::uint16_t> listenerPorts(LinphoneCore* core) {
    std::set<std::uint16_t> ports;
    LinphoneTransports* used = linphone_core_get_transports_used(core);
    for (int port : {linphone_transports_get_tcp_port(used), linphone_transports_get_tls_port(used)}) {
        if (port > 0) ports.insert(static_cast<std::uint16_t>(port));
    }
    linphone_transports_unref(used);
    return ports;
}

std::uint16_t serverPortOf(LinphoneAccount* account) {
    const LinphoneAccountParams* params = linphone_account_get_params(account);
    const LinphoneAddress* server = params ? linphone_account_params_get_server_address(params) : nullptr;
    if (!server) return 0;
    const int port = linphone_address_get_port(server);
    if (port > 0) return static_cast<std::uint16_t>(port);
    return linphone_address_get_transport(server) == LinphoneTransportTls ? 5061 : 5060;
}

}  // namespace

std::vector<int> LinphoneStack::socketDescriptors() const {
    std::vector<int> descriptors;
    if (!core_) return descriptors;
    const std::set<std::uint16_t> localPorts = listenerPorts(core_);
    std::set<std::uint16_t> serverPorts;
    for (const bctbx_list_t* it = linphone_core_get_account_list(core_); it; it = bctbx_list_next(it)) {
        if (const std::uint16_t port = serverPortOf(static_cast<LinphoneAccount*>(bctbx_list_get_data(it)))) {
            serverPorts.insert(port);
        }
    }

    // Name look-ups of the engine (a registration refresh resolves the
    // server again) answer on UDP from port 53.
    constexpr std::uint16_t kDnsPort = 53;
    forEachOwnSocket([&](const OwnSocket& socket) {
        const bool engines = socket.udp ? socket.remote.port == kDnsPort
                                        : localPorts.count(socket.local.port) || serverPorts.count(socket.remote.port);
        if (engines) descriptors.push_back(socket.descriptor);
    });
    return descriptors;
}

// The far ends of the established connections the engine opened itself
// (not accepted on its listeners), with their port.
std::vector<std::pair<std::uint16_t, PeerAddress>> LinphoneStack::serverConnectionPeers() const {
    std::vector<std::pair<std::uint16_t, PeerAddress>> peers;
    if (!core_) return peers;
    const std::set<std::uint16_t> localPorts = listenerPorts(core_);
    forEachOwnSocket([&](const OwnSocket& socket) {
        if (socket.udp || !socket.established || localPorts.count(socket.local.port)) return;
        if (socket.remote.address) peers.emplace_back(socket.remote.port, *socket.remote.address);
    });
    return peers;
}

std::uint16_t LinphoneStack::serverPort(LinphoneAccount* account) { return serverPortOf(account); }

}  // namespace sip
