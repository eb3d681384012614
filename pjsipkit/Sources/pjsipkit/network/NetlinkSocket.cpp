/*
 * Talks to the kernel's routing tables over netlink in two ways that share no socket. A
 * NetlinkSocket only reports that something changed: drain() empties its queue and throws the
 * contents away. The routes themselves come from dumpDefaultRoutes(), which opens a blocking
 * socket per attempt, requests IPv4 and then IPv6 through dumpFamily(), and lets collectRoute()
 * pick the default routes out of each answer. A dump that the kernel marks as interrupted is
 * discarded and repeated as a whole.
 */
#include "NetlinkSocket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sip::netdetail {

namespace {

// Limits one datagram. A longer one fails a dump as truncated, while in drain() the cut is
// harmless because the contents are not used.
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kDumpAttempts = 3;

// Call this straight after the failing call, before anything else can change errno.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// A link-local IPv6 address means nothing without its interface, so the zone is added: fe80::1
// leaving through eth0 becomes "fe80::1%eth0". If the index is 0 or has no name, the address is
// given without a zone.
std::string addressText(int family, const void* bytes, unsigned oif) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(family, bytes, buffer, sizeof buffer)) return std::string();
    std::string text(buffer);
    if (family == AF_INET6 && IN6_IS_ADDR_LINKLOCAL(static_cast<const in6_addr*>(bytes)) && oif != 0) {
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(oif, name)) text += std::string("%") + name;
    }
    return text;
}

std::string gatewayText(int family, const rtattr* attribute, unsigned oif) {
    const std::size_t need = family == AF_INET ? 4 : 16;
    // A payload too short for the family's address gives an empty text instead of a read past its
    // end.
    if (RTA_PAYLOAD(attribute) < need) return std::string();
    return addressText(family, RTA_DATA(attribute), oif);
}

// Appends the ways out of one RTM_NEWROUTE message when it is a default
// unicast route of the main table.
void collectRoute(const nlmsghdr* header, std::vector<DefaultRoute>& routes) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (message->rtm_family != AF_INET && message->rtm_family != AF_INET6) return;
    // A destination length of 0 matches every address, which is what makes a route the default
    // one.
    if (message->rtm_dst_len != 0 || message->rtm_type != RTN_UNICAST) return;
    if (message->rtm_flags & RTM_F_CLONED) return;

    // The header field has only 8 bits. RTA_TABLE carries the full 32-bit table id and replaces it
    // when present, so the table can be judged only after the attribute loop.
    std::uint32_t table = message->rtm_table;
    unsigned oif = 0;
    std::uint32_t metric = 0;
    // Gateway and multipath are only remembered in the loop: the gateway's text may need oif, and
    // RTA_OIF may come later in the message.
    const rtattr* gateway = nullptr;
    const rtattr* multipath = nullptr;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* a = RTM_RTA(message); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        switch (a->rta_type) {
            case RTA_TABLE:
                if (RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) std::memcpy(&table, RTA_DATA(a), sizeof table);
                break;
            case RTA_OIF:
                if (RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
                    std::uint32_t v = 0;
                    std::memcpy(&v, RTA_DATA(a), sizeof v);
                    oif = v;
                }
                break;
            case RTA_PRIORITY:
                if (RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) std::memcpy(&metric, RTA_DATA(a), sizeof metric);
                break;
            case RTA_GATEWAY: gateway = a; break;
            case RTA_MULTIPATH: multipath = a; break;
            default: break;
        }
    }
    if (table != RT_TABLE_MAIN) return;

    const int family = message->rtm_family;
    if (!multipath) {
        // A route without a gateway attribute, as on a point-to-point link, is kept with an empty
        // gateway text.
        routes.push_back(DefaultRoute{family, oif, gateway ? gatewayText(family, gateway, oif) : std::string(), metric});
        return;
    }
    int remaining = static_cast<int>(RTA_PAYLOAD(multipath));
    const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
    // A hop must be at least as long as its header, or the loop might not advance, and must fit in
    // what remains.
    while (remaining >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
           hop->rtnh_len <= remaining) {
        const unsigned hopOif = static_cast<unsigned>(hop->rtnh_ifindex);
        std::string hopGateway;
        // What follows the hop's header is its attributes: a hop of 16 bytes leaves 8, room for
        // one IPv4 gateway (4 bytes of attribute header, 4 of address).
        int attributesLength = hop->rtnh_len - static_cast<int>(RTNH_LENGTH(0));
        for (const rtattr* a = RTNH_DATA(hop); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
            if (a->rta_type == RTA_GATEWAY) hopGateway = gatewayText(family, a, hopOif);
        }
        routes.push_back(DefaultRoute{family, hopOif, std::move(hopGateway), metric});
        // Alignment can take this below zero: a last hop of 10 bytes counts as 12 and leaves -2.
        // The length therefore stays signed, and the loop condition compares it as an int.
        remaining -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len));
        hop = RTNH_NEXT(hop);
    }
}

enum class DumpOutcome { done, interrupted, failed };

// Sends one dump request and reads until the kernel ends it. Routes are appended as they arrive,
// so after `failed` or `interrupted` the list may hold part of the answer. On failure `error` is
// set; `code` is a positive errno only when the kernel itself refused the request, otherwise 0.
DumpOutcome dumpFamily(int fd, int family, std::uint32_t sequence, std::vector<DefaultRoute>& routes,
                       std::string& error, int& code) {
    code = 0;
    struct {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.message.rtm_family = static_cast<unsigned char>(family);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        error = errnoText("route dump request");
        return DumpOutcome::failed;
    }

    std::array<char, kBufferSize> buffer;
    bool interrupted = false;
    // An answer may span several datagrams, so reading goes on until NLMSG_DONE or an error.
    for (;;) {
        sockaddr_nl from{};
        iovec io{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        const ssize_t received = recvmsg(fd, &msg, 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            error = errnoText("route dump");
            return DumpOutcome::failed;
        }
        if (msg.msg_flags & MSG_TRUNC) {
            error = "route dump: message truncated";
            return DumpOutcome::failed;
        }
        if (from.nl_pid != 0) continue;  // only the kernel answers a dump
        int length = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            // Each request on the socket has its own sequence number; a message with another one
            // doesn't answer this request.
            if (header->nlmsg_seq != sequence) continue;
            // Only noted here. The dump is still read to its end, so that nothing of it is left in
            // the socket when the next family is requested.
            if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (header->nlmsg_type == NLMSG_DONE) return interrupted ? DumpOutcome::interrupted : DumpOutcome::done;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                // An error of 0 is an acknowledgement, not a refusal.
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && e->error == 0) continue;
                // The kernel sends the errno negated: -EAFNOSUPPORT becomes EAFNOSUPPORT, the
                // value dumpDefaultRoutes() compares with.
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) code = -e->error;
                error = std::string("route dump refused: ") +
                        (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) ? std::strerror(-e->error) : "short");
                return DumpOutcome::failed;
            }
            if (header->nlmsg_type == RTM_NEWROUTE) collectRoute(header, routes);
        }
    }
}

}  // namespace

std::optional<NetlinkSocket> NetlinkSocket::open(std::uint32_t groups, std::string& error) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        error = errnoText("netlink socket");
        return std::nullopt;
    }
    // Owns the descriptor from here on, so a failed bind closes it on return.
    NetlinkSocket socket(fd);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = errnoText("netlink bind");
        return std::nullopt;
    }
    return socket;
}

// The source is left with -1, which its destructor doesn't close.
NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

NetlinkSocket::~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// Ends with true only once the queue is empty (EAGAIN), so it relies on the non-blocking mode set
// by open(). `sawChange` is set but never cleared; the caller starts it at false.
bool NetlinkSocket::drain(bool& sawChange) {
    std::array<char, kBufferSize> buffer;
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received >= 0) {
            if (from.nl_pid == 0) sawChange = true;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == ENOBUFS) {  // the kernel dropped notifications: re-read everything
            sawChange = true;
            continue;
        }
        return false;
    }
}

std::optional<std::vector<DefaultRoute>> dumpDefaultRoutes(std::string& error) {
    static_assert(sizeof(unsigned) >= sizeof(std::uint32_t));
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        // A socket of its own per dump: blocking reads, nothing else queued.
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) {
            error = errnoText("netlink socket");
            return std::nullopt;
        }
        // Closes the socket on each return and before the next attempt.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        timeval timeout{2, 0};  // the kernel answers at once; never hang the monitor
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

        // Begins empty on each attempt, so routes from an interrupted dump don't mix with those of
        // the repeat.
        std::vector<DefaultRoute> routes;
        bool interrupted = false;
        std::uint32_t sequence = 1;
        for (int family : {AF_INET, AF_INET6}) {
            int code = 0;
            const auto outcome = dumpFamily(fd, family, sequence++, routes, error, code);
            // A kernel without IPv6 has no IPv6 routes; that is no failure.
            if (outcome == DumpOutcome::failed && family == AF_INET6 && code == EAFNOSUPPORT) continue;
            // Other failures are not retried; only interruptions lead to another attempt.
            if (outcome == DumpOutcome::failed) return std::nullopt;
            if (outcome == DumpOutcome::interrupted) interrupted = true;
        }
        if (!interrupted) return routes;
    }
    error = "route dump: interrupted by changes on every attempt";
    return std::nullopt;
}

}  // namespace sip::netdetail
