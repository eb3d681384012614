#include "testsupport/TestWatchdog.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

// The process groups of the peers still running, read by the crash handler
// below, which may take no lock. More peers at once than slots are not
// killed on a crash (no test starts that many).
std::array<std::atomic<int>, 64> gPeerGroups{};

void notePeerGroup(int group) {
    for (auto& slot : gPeerGroups) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, group)) return;
    }
}

void forgetPeerGroup(int group) {
    for (auto& slot : gPeerGroups) {
        int same = group;
        if (slot.compare_exchange_strong(same, 0)) return;
    }
}

// A test that crashes (an abort, a failed check of the test support, a bad
// access) runs no destructor, and the peers in their own groups would go on
// running for good, holding their ports and folders. The handler kills their
// groups and hands the signal to whatever handled it before (a sanitizer,
// or the default that ends the process). Only in the process that started
// them: a forked child (a death test) inherits the handler and the table.
constexpr std::array kCrashSignals{SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, kCrashSignals.size()> gEarlierHandlers{};
pid_t gOwner = 0;

void onCrash(int signal) {
    if (::getpid() == gOwner) {
        for (auto& slot : gPeerGroups) {
            if (const int group = slot.load(); group > 0) ::killpg(group, SIGKILL);
        }
    }
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        if (kCrashSignals[i] == signal) ::sigaction(signal, &gEarlierHandlers[i], nullptr);
    }
    ::raise(signal);
}

void handleCrashes() {
    gOwner = ::getpid();
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onCrash;
        sigemptyset(&action.sa_mask);
        ::sigaction(kCrashSignals[i], &action, &gEarlierHandlers[i]);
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
        if (!crashesHandled_) {
            handleCrashes();
            crashesHandled_ = true;
        }
        children_[&child] = child.pid();
        notePeerGroup(child.pid());
        if (!thread_.joinable() && budget_.count() > 0) {
            thread_ = std::thread([this] { watch(); });
        }
    }

    void untrack(const ChildProcess& child) {
        std::lock_guard lock(mutex_);
        if (auto it = children_.find(&child); it != children_.end()) {
            forgetPeerGroup(it->second);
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
    bool crashesHandled_ = false;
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
