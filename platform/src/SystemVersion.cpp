/*
 * Reads the system's name and version from an os-release file, line by line; where a key repeats,
 * the last value wins. A file that cannot be opened leaves both fields as constructed.
 */
#include "platform/SystemVersion.h"

#include <fstream>
#include <string_view>

namespace platform {
namespace {

// One os-release value: quotes removed, backslash escapes resolved.
std::string osReleaseValue(std::string_view raw) {
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash gives way to the character after it; one at the very end of the value is
        // kept.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
    }
    return value;
}

}  // namespace

SystemVersion SystemVersion::read(const std::filesystem::path& osRelease) {
    constexpr std::size_t kLimit = 64 * 1024;
    SystemVersion version;
    std::ifstream in(osRelease);
    std::size_t consumed = 0;
    // The limit is tested before each line, so the line that crosses it is still read whole.
    for (std::string line; consumed < kLimit && std::getline(in, line);) {
        consumed += line.size() + 1;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view key(line.data(), equals);
        const std::string_view raw = std::string_view(line).substr(equals + 1);
        if (key == "NAME") version.name = osReleaseValue(raw);
        else if (key == "VERSION_ID") version.version = osReleaseValue(raw);
    }
    return version;
}

SystemVersion SystemVersion::current() {
    std::error_code ignored;
    // With the error code, a failed check counts as absent instead of throwing.
    if (std::filesystem::exists("/etc/os-release", ignored)) return read("/etc/os-release");
    return read("/usr/lib/os-release");
}

}  // namespace platform
