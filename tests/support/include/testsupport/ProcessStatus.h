#pragma once
// A figure of this process's /proc/self/status in bytes (VmRSS, VmHWM):
// the memory tests read the resident size and its high-water mark.

#include <fstream>
#include <string>

namespace testsupport {

inline long long processStatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}

}  // namespace testsupport
