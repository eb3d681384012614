#include "platform/Paths.h"

#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    if (h != nullptr && *h != '\0') return h;
    return std::filesystem::temp_directory_path();
}

std::filesystem::path fromEnv(const char* name, const std::filesystem::path& fallback) {
    const char* v = std::getenv(name);
    // XDG says relative values are invalid and must be ignored.
    if (v != nullptr && *v == '/') return v;
    return fallback;
}

bool isSafeComponent(std::string_view s) {
    if (s.empty() || s == "." || s == "..") return false;
    for (char c : s) {
        if (c == '/' || c == '\0') return false;
    }
    return true;
}

}  // namespace

std::filesystem::path xdgDataHome() { return fromEnv("XDG_DATA_HOME", home() / ".local" / "share"); }
std::filesystem::path xdgStateHome() { return fromEnv("XDG_STATE_HOME", home() / ".local" / "state"); }
std::filesystem::path xdgCacheHome() { return fromEnv("XDG_CACHE_HOME", home() / ".cache"); }
std::filesystem::path documentsFolder() { return fromEnv("XDG_DOCUMENTS_DIR", home() / "Documents"); }

std::optional<std::filesystem::path> appGroupContainer(std::string_view groupId) {
    if (!isSafeComponent(groupId)) return std::nullopt;
    const char* root = std::getenv(kAppGroupDirEnv);
    std::filesystem::path base = (root != nullptr && *root != '\0') ? std::filesystem::path(root) : xdgDataHome();
    std::filesystem::path dir = base / std::string(groupId);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return std::nullopt;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    return dir;
}

std::optional<std::filesystem::path> programResourceFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    const auto folder = executable.parent_path();
    for (const auto& candidate : {folder.parent_path() / "share" / "calvoria", folder / "resources"}) {
        if (std::filesystem::is_directory(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace platform
