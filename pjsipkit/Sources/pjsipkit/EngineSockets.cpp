// The engine's own sockets, found in the process's socket tables: its
// listeners, the connections accepted on them, its connections to the
// servers of its accounts, and name look-ups (UDP to port 53). liblinphone does not hand out its descriptors;
// the worker only sleeps on these until one has something to read. The far
// ends of its connections to the servers are its accounts' registrars.

#include "LinphoneStack.h"

#include <linphone/core.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace sip {

namespace {

// Socket inodes of this process and their descriptors.
std::map<unsigned long, int> ownSockets() {
    std::map<unsigned long, int> sockets;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return sockets;
    while (dirent* entry = readdir(dir)) {
        char target[64];
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = 0;
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) sockets[inode] = std::atoi(entry->d_name);
    }
    closedir(dir);
    return sockets;
}

std::uint16_t portOf(const std::string& address) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoul(address.substr(colon + 1), nullptr, 16));
}

// The address of a socket table entry ("0100007F:13C4"; IPv6 as four
// 32-bit words, each in the machine's byte order).
std::optional<PeerAddress> addressOf(const std::string& entry) {
    const auto colon = entry.rfind(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32)) return std::nullopt;
    std::uint8_t bytes[16] = {};
    for (std::size_t word = 0; word < colon / 8; ++word) {
        const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(entry.substr(word * 8, 8), nullptr, 16));
        std::memcpy(bytes + word * 4, &value, 4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(colon == 8 ? AF_INET : AF_INET6, bytes, text, sizeof text)) return std::nullopt;
    return PeerAddress::parse(text);
}

// One line of the process's socket tables that belongs to this process.
struct OwnSocket {
    bool udp = false;
    std::string local;
    std::string remote;
    int state = 0;  // 1: an established TCP connection
    int descriptor = -1;
};

template <class Visit>
void forEachOwnSocket(Visit visit) {
    const auto sockets = ownSockets();
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
        const bool udp = std::string(table).find("udp") != std::string::npos;
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
                continue;
            }
            auto own = sockets.find(inode);
            if (own == sockets.end()) continue;
            visit(OwnSocket{udp, local, remote, static_cast<int>(std::stoul(state, nullptr, 16)), own->second});
        }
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
        const bool engines = socket.udp ? portOf(socket.remote) == kDnsPort
                                        : localPorts.count(portOf(socket.local)) || serverPorts.count(portOf(socket.remote));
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
        if (socket.udp || socket.state != 1 || localPorts.count(portOf(socket.local))) return;
        if (auto peer = addressOf(socket.remote)) peers.emplace_back(portOf(socket.remote), *peer);
    });
    return peers;
}

std::uint16_t LinphoneStack::serverPort(LinphoneAccount* account) { return serverPortOf(account); }

}  // namespace sip
