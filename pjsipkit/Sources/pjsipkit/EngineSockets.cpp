// The engine's own sockets, found in the process's socket tables: its
// listeners, the connections accepted on them, its connections to the
// servers of its accounts, and name look-ups (UDP to port 53). liblinphone does not hand out its descriptors;
// the worker only sleeps on these until one has something to read.

#include "LinphoneStack.h"

#include <linphone/core.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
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

}  // namespace

std::vector<int> LinphoneStack::socketDescriptors() const {
    std::vector<int> descriptors;
    if (!core_) return descriptors;
    std::set<std::uint16_t> localPorts;
    LinphoneTransports* used = linphone_core_get_transports_used(core_);
    for (int port : {linphone_transports_get_tcp_port(used), linphone_transports_get_tls_port(used)}) {
        if (port > 0) localPorts.insert(static_cast<std::uint16_t>(port));
    }
    linphone_transports_unref(used);
    std::set<std::uint16_t> serverPorts;
    for (const bctbx_list_t* it = linphone_core_get_account_list(core_); it; it = bctbx_list_next(it)) {
        const LinphoneAccountParams* params = linphone_account_get_params(static_cast<LinphoneAccount*>(bctbx_list_get_data(it)));
        const LinphoneAddress* server = params ? linphone_account_params_get_server_address(params) : nullptr;
        if (!server) continue;
        int port = linphone_address_get_port(server);
        if (port <= 0) port = linphone_address_get_transport(server) == LinphoneTransportTls ? 5061 : 5060;
        serverPorts.insert(static_cast<std::uint16_t>(port));
    }

    // Name look-ups of the engine (a registration refresh resolves the
    // server again) answer on UDP from port 53.
    constexpr std::uint16_t kDnsPort = 53;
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
            const bool engines = udp ? portOf(remote) == kDnsPort
                                     : localPorts.count(portOf(local)) || serverPorts.count(portOf(remote));
            if (engines) descriptors.push_back(own->second);
        }
    }
    return descriptors;
}

}  // namespace sip
