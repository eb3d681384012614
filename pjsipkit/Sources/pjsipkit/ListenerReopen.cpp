#include "ListenerReopen.h"

#include "OwnSockets.h"
#include "StackFunction.h"

#include <pjsipkit/SIPLogger.h>

#include <belle-sip/belle-sip.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The stack's stream listener (TCP and TLS); its headers keep the type to
// themselves.
struct belle_sip_stream_listening_point;
using belle_sip_stream_listening_point_t = belle_sip_stream_listening_point;

namespace sip {

namespace {

using Setup = void (*)(belle_sip_stream_listening_point_t*, belle_sip_source_func_t);
using Destroy = void (*)(belle_sip_stream_listening_point_t*);

Setup stacksSetup() {
    static const Setup real = stacksOwnFunction<Setup>("belle_sip_stream_listening_point_setup_server_socket");
    return real;
}

Destroy stacksDestroy() {
    static const Destroy real = stacksOwnFunction<Destroy>("belle_sip_stream_listening_point_destroy_server_socket");
    return real;
}

// A listener whose socket the system refused, with the stack's own handler
// of its connections (a function of the stack the layer cannot name).
// It is tried a second after it was lost, then twice as long after each
// try that failed, up to four seconds: a try costs a socket the system
// refuses and the engine's line about it (held to one a minute while the
// table is full), and a listener lost in a flood listens again within
// seconds of its end.
struct LostListener {
    belle_sip_stream_listening_point_t* point = nullptr;
    belle_sip_source_func_t onConnection = nullptr;
    std::optional<std::chrono::steady_clock::time_point> nextTry;  // at the first step when empty
    std::chrono::seconds wait{1};
};

constexpr std::chrono::seconds kLongestWait{4};

struct LostListeners {
    std::mutex mutex;
    std::vector<LostListener> points;
    std::atomic<bool> any{false};
};

// Never destroyed: the stack may destroy a listener while the process ends.
LostListeners& lost() {
    static auto* const listeners = new LostListeners();
    return *listeners;
}

int portOf(belle_sip_stream_listening_point_t* point) {
    return belle_sip_listening_point_get_port(reinterpret_cast<belle_sip_listening_point_t*>(point));
}

std::string nameOf(belle_sip_stream_listening_point_t* point) {
    const char* transport =
        belle_sip_listening_point_get_transport(reinterpret_cast<belle_sip_listening_point_t*>(point));
    return std::string("SIP listener (") + (transport ? transport : "stream") + ", port " +
           std::to_string(portOf(point)) + ")";
}

// Whether `descriptor` is a socket listening on `port`.
bool listensAt(int descriptor, int port) {
    int accepting = 0;
    socklen_t length = sizeof accepting;
    if (getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || !accepting) return false;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) == port;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port) == port;
    return false;
}

// The descriptor each listener's port listened on when last looked at. In a
// flood the stack opens its listener again after every refused accept, most
// often under the descriptor it just closed: that one is asked first, and
// the process's sockets are listed only when it no longer listens there.
struct ListeningDescriptors {
    std::mutex mutex;
    std::vector<std::pair<int, int>> byPort;  // port, descriptor
};

ListeningDescriptors& listeningDescriptors() {
    static auto* const descriptors = new ListeningDescriptors();
    return *descriptors;
}

// Whether a socket of this process listens on `port`. The listing opens no
// descriptor once it was made (OwnSockets.h), so a full table still lists.
bool listensOn(int port) {
    if (port <= 0) return false;
    ListeningDescriptors& known = listeningDescriptors();
    std::lock_guard lock(known.mutex);
    auto entry = std::find_if(known.byPort.begin(), known.byPort.end(),
                              [port](const std::pair<int, int>& item) { return item.first == port; });
    if (entry != known.byPort.end() && listensAt(entry->second, port)) return true;
    for (const OwnSocket& socket : ownSockets(false)) {
        if (socket.udp || socket.remote.port != 0 || socket.local.port != port) continue;
        if (!listensAt(socket.descriptor, port)) continue;
        if (entry != known.byPort.end())
            entry->second = socket.descriptor;
        else
            known.byPort.emplace_back(port, socket.descriptor);
        return true;
    }
    return false;
}

void forget(belle_sip_stream_listening_point_t* point) {
    LostListeners& listeners = lost();
    if (!listeners.any.load(std::memory_order_acquire)) return;
    std::lock_guard lock(listeners.mutex);
    std::erase_if(listeners.points, [point](const LostListener& listener) { return listener.point == point; });
    listeners.any.store(!listeners.points.empty(), std::memory_order_release);
}

}  // namespace

void reopenLostListeners(std::chrono::steady_clock::time_point now) {
    LostListeners& listeners = lost();
    if (!listeners.any.load(std::memory_order_acquire)) return;
    const Setup setup = stacksSetup();
    const Destroy destroy = stacksDestroy();
    if (!setup || !destroy) return;
    std::lock_guard lock(listeners.mutex);
    // The stack's own calls: the ones in front of them would change the list.
    std::erase_if(listeners.points, [&](LostListener& listener) {
        if (!listener.nextTry) listener.nextTry = now + listener.wait;
        if (now < *listener.nextTry) return false;
        destroy(listener.point);
        setup(listener.point, listener.onConnection);
        if (!listensOn(portOf(listener.point))) {
            listener.wait = std::min(listener.wait * 2, kLongestWait);
            listener.nextTry = now + listener.wait;
            return false;
        }
        const std::string line = nameOf(listener.point) + " is open again";
        SIPLogger::shared().info([&] { return line; }, "reopenLostListeners");
        return true;
    });
    listeners.any.store(!listeners.points.empty(), std::memory_order_release);
}

}  // namespace sip

extern "C" {

void belle_sip_stream_listening_point_setup_server_socket(belle_sip_stream_listening_point_t* point,
                                                          belle_sip_source_func_t onConnection) {
    const sip::Setup real = sip::stacksSetup();
    if (!real) return;
    real(point, onConnection);
    if (sip::listensOn(sip::portOf(point))) return;
    sip::LostListeners& listeners = sip::lost();
    {
        std::lock_guard lock(listeners.mutex);
        for (const sip::LostListener& listener : listeners.points)
            if (listener.point == point) return;
        listeners.points.push_back(sip::LostListener{point, onConnection, std::nullopt, std::chrono::seconds(1)});
        listeners.any.store(true, std::memory_order_release);
    }
    const std::string line = sip::nameOf(point) + " could not be opened; it is tried again from the next second on";
    sip::SIPLogger::shared().warning([&] { return line; }, "belle_sip_stream_listening_point_setup_server_socket");
}

// The stack closes a listener's socket before it opens another and when the
// listener ends: a listener gone is not opened again.
void belle_sip_stream_listening_point_destroy_server_socket(belle_sip_stream_listening_point_t* point) {
    sip::forget(point);
    if (const sip::Destroy real = sip::stacksDestroy()) real(point);
}

}  // extern "C"
