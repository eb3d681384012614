/*
 * Finds the app's standard folders through the platform layer, and creates or fills folders.
 * Filesystem calls use the error_code overloads, and createFolder's failures come back as platform
 * errors.
 */
#include "VIDodidOvar/FileLocations.h"

#include <cerrno>
#include <system_error>

#include "platform/Paths.h"

namespace vidodidovar {

namespace fs = std::filesystem;

namespace {

platform::Error errorOf(const std::error_code& ec) { return platform::Error{ec.value(), ec.message()}; }

}  // namespace

std::string documentsDirectory() { return platform::documentsFolder().string(); }
std::string cachesDirectory() { return platform::xdgCacheHome().string(); }
fs::path documentsDirectoryURL() { return platform::documentsFolder(); }
fs::path cachesDirectoryURL() { return platform::xdgCacheHome(); }

std::optional<fs::path> appGroupFolder(std::string_view groupId) { return platform::appGroupContainer(groupId); }

// Anything already at the path counts as success, even if it is a plain file.
platform::Result<void> createFolder(const fs::path& folder) {
    std::error_code ec;
    // symlink_status: a dangling link is "something" as well.
    if (fs::exists(fs::symlink_status(folder, ec))) return {};
    platform::createPrivateFolders(folder, ec);
    if (ec) return errorOf(ec);
    return {};
}

platform::Result<void> createFolderForFile(const fs::path& filePath) {
    return createFolder(filePath.parent_path());
}

platform::Result<void> copyContentOfFolder(const fs::path& folder, const fs::path& to, std::string_view name) {
    // The name must be a single path component, otherwise the target could land somewhere other
    // than directly inside `to`.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return platform::Error{EINVAL, "copyContentOfFolder: folder name is not one path component"};
    }
    std::error_code ec;
    // A missing source is success, and the target folder is not created.
    if (!fs::exists(fs::symlink_status(folder, ec))) return {};
    const fs::path target = to / fs::path(std::string(name));
    if (auto created = createFolder(target); !created) return created;

    fs::directory_iterator it(folder, ec);
    if (ec) return errorOf(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // the listing broke off: keep what was copied
        const fs::directory_entry& entry = *it;
        const fs::path destination = target / entry.path().filename();
        // Kept apart from ec, so that one entry's failure does not look like a broken listing and
        // end the loop.
        std::error_code copyError;
        // Existing entries, dangling links included, are never overwritten, so a repeated run only
        // adds what is absent.
        if (fs::exists(fs::symlink_status(destination, copyError))) continue;
        // Links are copied as links. A failed copy is not reported, so success does not promise
        // that every entry arrived.
        fs::copy(entry.path(), destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 copyError);
    }
    return {};
}

}  // namespace vidodidovar
