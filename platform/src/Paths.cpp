#include "platform/Paths.h"

#include <sys/stat.h>

#include <cerrno>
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

bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    if (folder.empty()) return true;
    std::filesystem::path partial;
    for (const auto& component : folder.lexically_normal()) {
        partial /= component;
        if (component.empty() || component == "/" || component == "." || component == "..") continue;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            ::chmod(partial.c_str(), 0700);  // a umask that takes owner bits away
            continue;
        }
        if (errno == EEXIST && std::filesystem::is_directory(partial, error)) continue;
        if (!error) error = std::error_code(errno == EEXIST ? ENOTDIR : errno, std::generic_category());
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> appGroupContainer(std::string_view groupId) {
    if (!isSafeComponent(groupId)) return std::nullopt;
    const char* root = std::getenv(kAppGroupDirEnv);
    std::filesystem::path base = (root != nullptr && *root != '\0') ? std::filesystem::path(root) : xdgDataHome();
    std::filesystem::path dir = base / std::string(groupId);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        if (!createPrivateFolders(dir, ec)) return std::nullopt;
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
