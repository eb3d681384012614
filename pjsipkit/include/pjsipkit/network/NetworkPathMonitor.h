#pragma once
// Watches the device's network path on Linux: a route netlink subscription
// (links, IPv4/IPv6 addresses and routes) tells that something changed; the
// interface list (getifaddrs), a dump of the default routes and a route
// lookup of the servers' addresses then say what the path is: usable with a
// default route out of a working interface, or with a route to one of the
// servers, whatever interface (loopback too) it leaves by. A burst of changes is read once it has gone quiet, and a path
// is delivered only when what was read differs from the last delivery.
//
// start() reads the current path at once (currentPath() holds it on return)
// and delivers it as the first update. Updates run on the executor given to
// start(), one at a time and in order. After cancel() (or destruction) no
// further update is delivered, also none already handed to the executor.
// The monitor cannot be started again after cancel(). The executor should
// queue the work; one that runs it inline runs the handler on the watching
// thread.

#include <pjsipkit/network/NetworkPath.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sip {

class NetworkPathMonitor {
public:
    using UpdateHandler = std::function<void(const NetworkPath&)>;
    // Runs the given work on the queue of the caller's choice.
    using Executor = std::function<void(std::function<void()>)>;

    NetworkPathMonitor();
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    // Set before start(); a later call replaces the handler for later updates.
    void setUpdateHandler(UpdateHandler handler);
    // A second call, or a call after cancel(), is refused with a warning.
    void start(Executor executor);
    // The servers the program talks to ("host", "host:port", "[v6]:port",
    // URLs); each call replaces the last. Given before start(), numeric hosts
    // and "localhost" count for the first path already; names are resolved
    // on the watching thread, after which the path is read again.
    void setServerHosts(const std::vector<std::string>& servers);
    // The last path read; unsatisfied before start().
    NetworkPath currentPath() const;
    void cancel();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with the watching thread
};

}  // namespace sip
