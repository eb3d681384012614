#pragma once
// A network namespace of its own for one test (needs root): created with a
// name unique to this process and run, removed on destruction even when the
// test failed. enter() moves the calling thread into it (threads it starts
// afterwards are in it too) until the returned guard goes out of scope.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nettest {

// Runs `ip` with the given arguments; returns its exit status (or -1).
inline int runIp(const std::vector<std::string>& args) {
    std::vector<std::string> all{"ip"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NetNamespace {
public:
    NetNamespace() {
        std::random_device rd;
        name_ = "calvnc" + std::to_string(::getpid()) + "x" + std::to_string(rd() % 100000);
        created_ = runIp({"netns", "add", name_}) == 0;
    }
    ~NetNamespace() {
        if (created_) runIp({"netns", "del", name_});
    }
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }

    // `ip -n <name> args...`; true on success.
    bool ip(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-n", name_});
        return runIp(args) == 0;
    }

    class Entered {
    public:
        explicit Entered(const std::string& name) {
            original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            ok_ = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
            if (!ok_) error_ = std::strerror(errno);
            if (target >= 0) ::close(target);
        }
        ~Entered() {
            if (ok_ && ::setns(original_, CLONE_NEWNET) != 0) {
                ADD_FAILURE() << "could not leave the test namespace: " << std::strerror(errno);
            }
            if (original_ >= 0) ::close(original_);
        }
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;
        bool ok() const { return ok_; }
        const std::string& error() const { return error_; }

    private:
        int original_ = -1;
        bool ok_ = false;
        std::string error_;
    };

private:
    std::string name_;
    bool created_ = false;
};

}  // namespace nettest
