#pragma once
// The operating system's name and version as the system describes itself:
// NAME and VERSION_ID of os-release(5) ("/etc/os-release", else
// "/usr/lib/os-release"). Values missing from the file are empty. Reads a
// small system file (at most 64 KiB); callable from any thread.

#include <filesystem>
#include <string>

namespace platform {

struct SystemVersion {
    std::string name;
    std::string version;

    static SystemVersion current();
    // The same from one os-release file (tests, other roots).
    static SystemVersion read(const std::filesystem::path& osRelease);
};

}  // namespace platform
