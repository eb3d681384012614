#include "testsupport/TestWatchdog.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "PeerGuard.h"
#include "testsupport/ChildProcess.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Taken when the program starts, so the budget counts from the same moment
// as CTest's clock (give or take the loader).
const Clock::time_point kProgramStart = Clock::now();

std::chrono::seconds budgetFromEnvironment() {
    const char* text = std::getenv("CALVORIA_TEST_TIMEOUT");
    if (text == nullptr) {
        return std::chrono::seconds(0);
    }
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || seconds <= 0 || seconds > 24 * 3600) {
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(seconds);
}

void writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

class Watchdog {
public:
    // Never destroyed: peers kept in function-local statics untrack after
    // every other static is gone, and the watching thread must not be joined
    // from inside exit().
    static Watchdog& shared() {
        static Watchdog* instance = new Watchdog;
        return *instance;
    }

    void track(const ChildProcess& child) {
        std::lock_guard lock(mutex_);
        children_[&child] = child.pid();
        PeerGuard::note(child.pid());
        if (!thread_.joinable() && budget_.count() > 0) {
            thread_ = std::thread([this] { watch(); });
        }
    }

    void untrack(const ChildProcess& child) {
        std::lock_guard lock(mutex_);
        if (auto it = children_.find(&child); it != children_.end()) {
            PeerGuard::forget(it->second);
            children_.erase(it);
        }
    }

private:
    Watchdog() : budget_(budgetFromEnvironment()) {}

    // Fires a little before the budget ends: 5 % of it, at least 3 s.
    Clock::time_point deadline() const {
        const auto margin = std::max<std::chrono::seconds>(std::chrono::seconds(3), budget_ / 20);
        return kProgramStart + (budget_ > margin ? budget_ - margin : budget_ / 2);
    }

    void watch() {
        std::unique_lock lock(mutex_);
        // Nothing ends this wait early: a test that ends in time ends the
        // process, and the thread with it.
        while (Clock::now() < deadline()) {
            wake_.wait_until(lock, deadline());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::string report = "\ntest watchdog: the test did not end within its budget of " +
                             std::to_string(budget_.count()) + " s; peers still running:";
        for (const auto& [child, pid] : children_) {
            report += " " + child->name();
        }
        report += "\n";
        for (const auto& [child, pid] : children_) {
            report += child->logTail(40);
        }
        writeAll(report);
        for (const auto& [child, pid] : children_) {
            ::killpg(pid, SIGKILL);
        }
        std::_Exit(1);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const ChildProcess*, int> children_;
    const std::chrono::seconds budget_;
    std::thread thread_;
};

}  // namespace

void TestWatchdog::track(const ChildProcess& child) {
    Watchdog::shared().track(child);
}

void TestWatchdog::untrack(const ChildProcess& child) {
    Watchdog::shared().untrack(child);
}

void TestWatchdog::peerReady(const ChildProcess& child) {
    const char* hang = std::getenv("CALVORIA_TEST_HANG_PEER");
    if (hang != nullptr && child.name() == hang) {
        ::killpg(child.pid(), SIGSTOP);
    }
}

}  // namespace testsupport
