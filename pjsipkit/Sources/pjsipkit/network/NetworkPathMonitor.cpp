#include <pjsipkit/network/NetworkPathMonitor.h>

#include "NetlinkSocket.h"
#include "NetworkStateReader.h"
#include "ServerRoutes.h"

#include <pjsipkit/SIPLogger.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sip {

namespace {

using namespace std::chrono_literals;

// A burst of changes (a link coming up brings addresses and routes) is read
// once nothing new arrived for this long, but never later than kMaxSettle
// after its first change.
constexpr auto kQuietPeriod = 50ms;
constexpr auto kMaxSettle = 1000ms;

constexpr std::uint32_t kGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                  RTMGRP_IPV6_ROUTE;

constexpr const char* kLogName = "NetworkPathMonitor";

class EventFd {
public:
    EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void signal() const {
        const std::uint64_t one = 1;
        if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
    }
    void clear() const {
        std::uint64_t count = 0;
        if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

}  // namespace

// What deliveries share with the monitor; a delivery already queued holds it
// and checks `cancelled` before it calls the handler.
struct MonitorShared {
    std::atomic<bool> cancelled{false};
    mutable std::mutex mutex;
    NetworkPathMonitor::UpdateHandler handler;
    NetworkPathMonitor::Executor executor;
    NetworkPath currentPath;
    // Server hosts given since the watching thread last resolved them.
    std::optional<std::vector<std::string>> pendingHosts;
};

struct NetworkPathMonitor::Impl {
    std::shared_ptr<MonitorShared> shared = std::make_shared<MonitorShared>();
    std::mutex lifecycle;  // start() and cancel()
    bool started = false;
    EventFd stop;
    EventFd hostsGiven;
    std::optional<netdetail::NetlinkSocket> subscription;
    std::thread thread;
    // The servers' addresses; the watching thread's once it runs.
    std::vector<netdetail::ServerAddress> servers;

    // Takes the hosts given last, if any. Names are resolved only where
    // waiting for the resolver blocks no one but the watching thread.
    void resolvePendingHosts(bool resolveNames) {
        std::optional<std::vector<std::string>> hosts;
        {
            std::lock_guard lock(shared->mutex);
            hosts = resolveNames ? std::exchange(shared->pendingHosts, std::nullopt) : shared->pendingHosts;
        }
        if (hosts) servers = netdetail::resolveServerHosts(*hosts, resolveNames);
    }

    // Reads the state; on a change stores the new path and hands it over.
    void refresh(std::optional<netdetail::NetworkState>& last, bool force) {
        std::string errors;
        netdetail::NetworkState state = netdetail::readNetworkState(errors, servers);
        if (!errors.empty()) {
            SIPLogger::shared().error([&] { return "Network state not fully read: " + errors; }, kLogName);
        }
        if (!force && last && *last == state) return;
        NetworkPath path = netdetail::evaluatePath(state);
        last = std::move(state);
        Executor executor;
        {
            std::lock_guard lock(shared->mutex);
            shared->currentPath = path;
            executor = shared->executor;
        }
        if (!executor) return;
        executor([weakShared = std::weak_ptr<MonitorShared>(shared), path = std::move(path)] {
            auto s = weakShared.lock();
            if (!s || s->cancelled.load()) return;
            UpdateHandler handler;
            {
                std::lock_guard lock(s->mutex);
                handler = s->handler;
            }
            if (handler && !s->cancelled.load()) handler(path);
        });
    }

    // Waits for readable input; false when stopped or on a hard error.
    enum class Wake { change, timeout, stop, hosts };
    Wake waitFor(int timeoutMs, bool& sawChange) {
        pollfd fds[3] = {{subscription->fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}, {hostsGiven.fd(), POLLIN, 0}};
        const nfds_t count = hostsGiven.fd() >= 0 ? 3 : 2;
        for (;;) {
            const int n = ::poll(fds, count, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SIPLogger::shared().error([] { return std::string("Network monitor poll: ") + std::strerror(errno); },
                                          kLogName);
                return Wake::stop;
            }
            if (n == 0) return Wake::timeout;
            if (fds[1].revents) return Wake::stop;
            if (count == 3 && fds[2].revents) {
                hostsGiven.clear();
                return Wake::hosts;
            }
            if (!subscription->drain(sawChange)) {
                SIPLogger::shared().error(
                    [] { return std::string("Network monitor read: ") + std::strerror(errno); }, kLogName);
                return Wake::stop;
            }
            return Wake::change;
        }
    }

    void run(std::optional<netdetail::NetworkState> last) {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            bool sawChange = false;
            const Wake first = waitFor(-1, sawChange);
            if (first == Wake::stop) return;
            if (first == Wake::hosts) {
                resolvePendingHosts(true);
                if (shared->cancelled.load()) return;
                refresh(last, false);
                continue;
            }
            if (!sawChange) continue;
            const auto burstStart = Clock::now();
            for (;;) {
                const auto left = kMaxSettle - (Clock::now() - burstStart);
                if (left <= Clock::duration::zero()) break;
                const auto wait = std::min<Clock::duration>(kQuietPeriod, left);
                const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
                bool more = false;
                const Wake wake = waitFor(static_cast<int>(std::max<long long>(1, waitMs)), more);
                if (wake == Wake::stop) return;
                if (wake == Wake::timeout) break;
                if (wake == Wake::hosts) resolvePendingHosts(true);
            }
            if (shared->cancelled.load()) return;
            refresh(last, false);
        }
    }
};

NetworkPathMonitor::NetworkPathMonitor() : impl_(std::make_shared<Impl>()) {}

NetworkPathMonitor::~NetworkPathMonitor() { cancel(); }

void NetworkPathMonitor::setUpdateHandler(UpdateHandler handler) {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->handler = std::move(handler);
}

void NetworkPathMonitor::start(Executor executor) {
    std::lock_guard lifecycle(impl_->lifecycle);
    if (impl_->started || impl_->shared->cancelled.load()) {
        SIPLogger::shared().warning([] { return "Network monitor already started or cancelled"; }, kLogName);
        return;
    }
    impl_->started = true;
    {
        std::lock_guard lock(impl_->shared->mutex);
        impl_->shared->executor = std::move(executor);
    }
    // Subscribe before the first read, so that no change falls in between.
    std::string error;
    impl_->subscription = netdetail::NetlinkSocket::open(kGroups, error);
    if (!impl_->subscription) {
        SIPLogger::shared().error([&] { return "Network changes cannot be followed: " + error; }, kLogName);
    } else if (impl_->stop.fd() < 0) {
        SIPLogger::shared().error([] { return "Network changes cannot be followed: no event descriptor"; }, kLogName);
        impl_->subscription.reset();
    }
    std::optional<netdetail::NetworkState> last;
    impl_->resolvePendingHosts(false);  // the caller's thread: no waiting for names here
    impl_->refresh(last, true);
    if (impl_->subscription) {
        impl_->thread = std::thread([impl = impl_, last = std::move(last)]() mutable { impl->run(std::move(last)); });
    }
}

void NetworkPathMonitor::setServerHosts(const std::vector<std::string>& servers) {
    std::vector<std::string> hosts;
    for (const auto& server : servers) {
        std::string host = netdetail::serverHostOf(server);
        if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(std::move(host));
    }
    {
        std::lock_guard lock(impl_->shared->mutex);
        impl_->shared->pendingHosts = std::move(hosts);
    }
    impl_->hostsGiven.signal();
}

NetworkPath NetworkPathMonitor::currentPath() const {
    std::lock_guard lock(impl_->shared->mutex);
    return impl_->shared->currentPath;
}

void NetworkPathMonitor::cancel() {
    std::lock_guard lifecycle(impl_->lifecycle);
    impl_->shared->cancelled.store(true);
    impl_->stop.signal();
    if (impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            // Cancelled from a handler run inline on the watching thread: it
            // sees the stop signal when the handler returns and then ends,
            // holding the state it needs until then.
            impl_->thread.detach();
        } else {
            impl_->thread.join();
        }
    }
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->handler = nullptr;
    impl_->shared->executor = nullptr;
}

}  // namespace sip
