/*
 * Takes connections on one thread and gives each its own relay thread, which sits out the delay,
 * connects to the real bus and then copies bytes between the two sockets. The constructor reports
 * a failed bind or listen only through listening(), so check that before handing out busAddress().
 * Both kinds of thread watch stop_ in short waits, which lets the destructor end them while peers
 * are still connected.
 */
#pragma once
// A bus that answers late: a local socket whose every connection is left
// unanswered for `delay` after it was taken, then joined to a real bus and
// relayed both ways until either side closes.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LateUnixRelay {
public:
    LateUnixRelay(const std::filesystem::path& path, const std::string& busAddress, std::chrono::milliseconds delay)
        : path_(path), target_(busAddress.substr(std::strlen("unix:path="))), delay_(delay) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(path_.string());
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0)
            acceptor_ = std::thread([this] { acceptAll(); });
    }
    ~LateUnixRelay() {
        stop_ = true;
        // The acceptor must end first: it is the one thread that adds to relays_, so the list is
        // final when the loop joins it. Relay threads never take mutex_, so joining them under the
        // lock cannot deadlock.
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& relay : relays_) relay.join();
        ::close(listener_);
    }
    LateUnixRelay(const LateUnixRelay&) = delete;
    LateUnixRelay& operator=(const LateUnixRelay&) = delete;

    bool listening() const { return acceptor_.joinable(); }
    std::string busAddress() const { return "unix:path=" + path_.string(); }
    // Whether a connection has been taken (its handshake waits, or went on).
    bool accepted() const { return accepted_ > 0; }
    int connections() const { return accepted_; }

private:
    static sockaddr_un addressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most one byte less than the zeroed array holds keeps the path terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }
    // Whether one of `fds` became readable; false once stopped.
    bool readable(pollfd* fds, nfds_t count) {
        while (!stop_)
            if (::poll(fds, count, 50) > 0) return true;
        return false;
    }
    void acceptAll() {
        pollfd waiting{listener_, POLLIN, 0};
        while (readable(&waiting, 1)) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            ++accepted_;
            std::lock_guard lock(mutex_);
            relays_.emplace_back([this, client] { relay(client); });
        }
    }
    void relay(int client) {
        // What the client sends meanwhile waits in its socket, and the bus sees no connection
        // until the delay is over.
        const auto until = std::chrono::steady_clock::now() + delay_;
        while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(target_);
        if (::connect(bus, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            pollfd both[2] = {{client, POLLIN, 0}, {bus, POLLIN, 0}};
            char buffer[4096];
            bool open = true;
            while (open && readable(both, 2)) {
                for (int side = 0; side < 2 && open; ++side) {
                    // A hang-up sets revents too; the read then gives 0 once the data is drained,
                    // which ends the relay.
                    if (!both[side].revents) continue;
                    const ssize_t got = ::read(both[side].fd, buffer, sizeof buffer);
                    // Index 1 - side is the opposite socket; end of stream, an error or a short
                    // write ends both directions.
                    open = got > 0 && ::write(both[1 - side].fd, buffer, static_cast<size_t>(got)) == got;
                }
            }
        }
        ::close(bus);
        ::close(client);
    }

    std::filesystem::path path_;
    std::string target_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

}  // namespace testsupport
