#include "OwnSockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace sip {

namespace {

// The folder that lists the process's descriptors, kept open once opened:
// a process out of descriptors (a flood of connections to the engine's
// listener) could not open it to list them and found no socket at all. The
// registrar's connection was then unknown, so every request of the
// registrar was refused as a stranger's (an incoming call with 403), and
// the SIP worker slept without the engine's sockets. Never closed, as the
// socket memory below.
class DescriptorFolder {
public:
    // The descriptors this process has open; none when the folder cannot
    // be opened (not yet opened and the table full).
    std::vector<int> list() {
        std::vector<int> descriptors;
        std::lock_guard lock(mutex_);
        // A forked child's folder would still list its parent's descriptors.
        if (dir_ && opener_ != getpid()) {
            closedir(dir_);
            dir_ = nullptr;
        }
        if (!dir_) {
            dir_ = opendir("/proc/self/fd");
            opener_ = getpid();
        }
        if (!dir_) return descriptors;
        // Read again from its start: the folder lists what is open now.
        rewinddir(dir_);
        const int listing = dirfd(dir_);
        while (dirent* entry = readdir(dir_)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const int descriptor = std::atoi(entry->d_name);
            if (descriptor != listing) descriptors.push_back(descriptor);
        }
        return descriptors;
    }

private:
    std::mutex mutex_;
    DIR* dir_ = nullptr;
    pid_t opener_ = 0;
};

std::vector<int> ownDescriptors() {
    static DescriptorFolder* const folder = new DescriptorFolder();
    return folder->list();
}

SocketEnd endpointOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    SocketEnd endpoint;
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

// One descriptor asked: nullopt when it is no IP socket of a stream or
// datagram kind.
std::optional<OwnSocket> askSocket(int descriptor) {
    int domain = 0, type = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return std::nullopt;
    if (domain != AF_INET && domain != AF_INET6) return std::nullopt;
    length = sizeof type;
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return std::nullopt;
    if (type != SOCK_STREAM && type != SOCK_DGRAM) return std::nullopt;
    OwnSocket socket;
    socket.udp = type == SOCK_DGRAM;
    socket.descriptor = descriptor;
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0) socket.local = endpointOf(address);
    address = {};
    size = sizeof address;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0) socket.remote = endpointOf(address);
    return socket;
}

bool hasPeer(int descriptor) {
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    return getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

bool isEstablished(int descriptor) {
    tcp_info info {};
    socklen_t infoLength = sizeof info;
    return getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0 &&
           info.tcpi_state == TCP_ESTABLISHED;
}

// What was asked of each descriptor that cannot change while it names the
// same socket (its device and inode): that it is no IP socket, or the kind
// and both ends of a connected one. The engine's sockets are listed again
// after every step that did something, which in a burst of traffic is
// every step; asking each of the process's descriptors five questions each
// time was a tenth of the worker's time in a burst of subscriptions.
// A socket not yet bound or connected is asked again each time, and a known
// connected one whether it still has its far end.
struct KnownSocket {
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<OwnSocket> socket;
};

class SocketMemory {
public:
    // The socket `descriptor` (of status `status`) is, asked or known.
    std::optional<OwnSocket> socketOf(int descriptor, const struct stat& status) {
        std::lock_guard lock(mutex_);
        if (auto it = known_.find(descriptor);
            it != known_.end() && it->second.device == status.st_dev && it->second.inode == status.st_ino) {
            // A connection that ended has no far end any more, and is then
            // asked afresh, as a socket never seen.
            if (!it->second.socket || hasPeer(descriptor)) return it->second.socket;
        }
        std::optional<OwnSocket> socket = askSocket(descriptor);
        const bool settled = !socket || (socket->local.port != 0 && socket->remote.port != 0);
        if (settled)
            known_[descriptor] = KnownSocket{status.st_dev, status.st_ino, socket};
        else
            known_.erase(descriptor);
        return socket;
    }

    // Forgets the descriptors not among `open`.
    void keepOnly(const std::vector<int>& open) {
        std::lock_guard lock(mutex_);
        for (auto it = known_.begin(); it != known_.end();)
            it = std::binary_search(open.begin(), open.end(), it->first) ? std::next(it) : known_.erase(it);
    }

private:
    std::mutex mutex_;
    std::unordered_map<int, KnownSocket> known_;
};

// Never destroyed: the SIP worker may list sockets while the process ends.
SocketMemory& socketMemory() {
    static SocketMemory* const memory = new SocketMemory();
    return *memory;
}

}  // namespace

// Each of the process's own descriptors is asked directly: the system's
// socket tables (/proc/net/tcp and the like) list every socket of the
// machine, and reading them cost milliseconds on each received request on
// a busy host.
std::vector<OwnSocket> ownSockets(bool withState) {
    std::vector<int> descriptors = ownDescriptors();
    std::sort(descriptors.begin(), descriptors.end());
    SocketMemory& memory = socketMemory();
    memory.keepOnly(descriptors);
    std::vector<OwnSocket> sockets;
    for (const int descriptor : descriptors) {
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        std::optional<OwnSocket> socket = memory.socketOf(descriptor, status);
        if (!socket) continue;
        if (withState && !socket->udp) socket->established = isEstablished(descriptor);
        sockets.push_back(*socket);
    }
    return sockets;
}

}  // namespace sip
