#pragma once
// A route netlink socket (RAII): either subscribed to change groups, to learn
// that something changed, or used for one dump request at a time.

#include "NetworkState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sip::netdetail {

class NetlinkSocket {
public:
    // `groups` is a mask of RTMGRP_* bits (0: no subscription). The socket is
    // non-blocking and close-on-exec. None on failure, with the reason in
    // `error`.
    static std::optional<NetlinkSocket> open(std::uint32_t groups, std::string& error);

    NetlinkSocket(NetlinkSocket&& other) noexcept;
    NetlinkSocket& operator=(NetlinkSocket&& other) noexcept;
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    ~NetlinkSocket();

    int fd() const { return fd_; }

    // Reads every queued notification without looking into it. Returns false
    // on a hard error; a lost notification (ENOBUFS) counts as a change and
    // is not an error. Notifications from anyone but the kernel are ignored,
    // and `sawChange` tells whether a kernel one was read.
    bool drain(bool& sawChange);

private:
    explicit NetlinkSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The default routes of the main table, both families. None on failure,
// with the reason in `error`.
std::optional<std::vector<DefaultRoute>> dumpDefaultRoutes(std::string& error);

}  // namespace sip::netdetail
