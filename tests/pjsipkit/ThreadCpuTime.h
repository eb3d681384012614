#pragma once
// How long a thread of this process has run on a CPU, from the kernel's
// per-thread schedstat (nanoseconds, not clock ticks): a benchmark reads it
// around what it times to tell the SIP worker's own work from its waits.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace sipcoretest {

// On-CPU time (ms) of this process's thread named `name` (its first one);
// nothing when there is no such thread.
inline std::optional<double> threadCpuMs(const std::string& name) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) continue;
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (stat >> ns) return static_cast<double>(ns) / 1e6;
    }
    return std::nullopt;
}

}  // namespace sipcoretest
