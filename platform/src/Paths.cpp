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

namespace {

// Makes `folder` and, when it is missing, its missing parents. It starts at
// the folder itself: at a start nearly every folder asked for exists, which
// one mkdir answers, where walking down from the root cost a mkdir and a
// stat for each level (hundreds of calls before the first window).
bool makePrivateFolder(const std::filesystem::path& folder, std::error_code& error) {
    const auto made = [&folder] {
        if (::mkdir(folder.c_str(), 0700) != 0) return false;
        ::chmod(folder.c_str(), 0700);  // a umask that takes owner bits away
        return true;
    };
    if (made()) return true;
    if (errno == ENOENT) {
        const auto parent = folder.parent_path();
        if (parent.empty() || parent == folder) {
            error = std::error_code(ENOENT, std::generic_category());
            return false;
        }
        if (!makePrivateFolder(parent, error)) return false;
        if (made()) return true;
    }
    // EEXIST also when another process made it in between.
    const int code = errno;
    if (code == EEXIST && std::filesystem::is_directory(folder, error)) return true;
    if (!error) error = std::error_code(code == EEXIST ? ENOTDIR : code, std::generic_category());
    return false;
}

}  // namespace

bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    if (folder.empty()) return true;
    auto normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
    if (normal == normal.root_path() || normal == "." || normal == "..") return true;
    return makePrivateFolder(normal, error);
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
