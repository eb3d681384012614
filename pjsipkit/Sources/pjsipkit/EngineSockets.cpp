// The engine's own sockets, found among the process's (OwnSockets.h): its
// listeners, the connections accepted on them, its connections to the
// servers of its accounts, and name look-ups (UDP to port 53). liblinphone
// does not hand out its descriptors; the worker only sleeps on these until
// one has something to read. The far ends of its connections to the
// servers are its accounts' registrars.

#include "LinphoneStack.h"
#include "OwnSockets.h"

#include <linphone/core.h>

#include <set>
#include <vector>

namespace sip {

namespace {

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
    for (const OwnSocket& socket : ownSockets(false)) {
        const bool engines = socket.udp ? socket.remote.port == kDnsPort
                                        : localPorts.count(socket.local.port) || serverPorts.count(socket.remote.port);
        if (engines) descriptors.push_back(socket.descriptor);
    }
    return descriptors;
}

// The far ends of the established connections the engine opened itself
// (not accepted on its listeners), with their port.
std::vector<std::pair<std::uint16_t, PeerAddress>> LinphoneStack::serverConnectionPeers() const {
    std::vector<std::pair<std::uint16_t, PeerAddress>> peers;
    if (!core_) return peers;
    const std::set<std::uint16_t> localPorts = listenerPorts(core_);
    for (const OwnSocket& socket : ownSockets(true)) {
        if (socket.udp || !socket.established || localPorts.count(socket.local.port)) continue;
        if (socket.remote.address) peers.emplace_back(socket.remote.port, *socket.remote.address);
    }
    return peers;
}

std::uint16_t LinphoneStack::serverPort(LinphoneAccount* account) { return serverPortOf(account); }

}  // namespace sip
