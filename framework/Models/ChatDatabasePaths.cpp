#include <framework/Models/ChatDatabasePaths.h>

#include <framework/Edition/Davirazizu.h>

#include <QVLogging/LoggerProvider.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Paths.h"

namespace framework {
namespace {

namespace fs = std::filesystem;

qvlogging::Logger& pathsLog() { return *qvlogging::LoggerProvider::shared(); }

std::optional<fs::path> groupContainer() { return platform::appGroupContainer(Davirazizu::config().getAppGroup()); }

// The user name goes into a file name: "/" would leave the folder, so it and
// the escape character itself are percent-escaped. Other names are unchanged.
std::string fileNamePart(const std::optional<std::string>& username) {
    if (!username) return "defaultUser";
    std::string out;
    for (char c : *username) {
        if (c == '/') {
            out += "%2F";
        } else if (c == '%') {
            out += "%25";
        } else if (c == '\0') {
            out += "%00";
        } else {
            out += c;
        }
    }
    return out;
}

std::error_code moveFolder(const std::string& folder, const fs::path& srcDir, const fs::path& targetDir) {
    std::error_code ec;
    const fs::path source = srcDir / folder;
    if (!fs::exists(source, ec)) {
        pathsLog().info("Source Folder does not exists. no need to move");
        return {};
    }
    const fs::path target = targetDir / folder;
    if (!fs::exists(target, ec)) {
        platform::createPrivateFolders(target, ec);
        if (ec) return ec;
    }
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(source, ec)) names.push_back(entry.path().filename());
    if (ec) return ec;
    for (const auto& name : names) {
        if (fs::exists(target / name, ec)) return std::make_error_code(std::errc::file_exists);
        fs::rename(source / name, target / name, ec);
        if (ec) return ec;
    }
    fs::remove(source, ec);
    return ec;
}

void moveDazErerAndAppRepostitoryFromDocumentsToAppGroup() {
    auto container = groupContainer();
    if (!container) {
        pathsLog().error("Error. cound not get App Group Dir");
        return;
    }
    std::error_code ec = moveFolder("chatlib", platform::documentsFolder(), *container);
    if (!ec) ec = moveFolder("repository", platform::documentsFolder(), *container);
    if (ec) pathsLog().error("Error in Moving files " + ec.message());
}

std::string filename(const std::string& lastComponent) {
    auto container = groupContainer();
    if (!container) {
        pathsLog().error("Error in Loading App Group dir for file " + lastComponent);
        return {};
    }
    const fs::path file = *container / lastComponent;
    std::error_code ec;
    platform::createPrivateFolders(file.parent_path(), ec);
    if (ec) pathsLog().error("Error Creating Folder for DB File " + ec.message());
    return file.string();
}

void removeFileIfPresent(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);  // failures are dropped; the next file is tried
}

void removeContentInDirectory(const fs::path& folder) {
    std::error_code ec;
    // A link in place of a folder is removed itself: clearing never reaches
    // what it points to.
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
        fs::remove(folder, ec);
        return;
    }
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry);
    for (const auto& entry : entries) {
        std::error_code entryError;
        if (entry.is_directory(entryError) && !entry.is_symlink(entryError)) {
            removeContentInDirectory(entry.path());
        } else {
            pathsLog().info("Will now remove " + entry.path().string());
            fs::remove(entry.path(), entryError);
        }
    }
    fs::remove(folder, ec);
}

}  // namespace

std::string ChatDatabasePaths::chatLibDBPath(const std::optional<std::string>& username) {
    moveDazErerAndAppRepostitoryFromDocumentsToAppGroup();
    return filename("chatlib/chatlib-" + fileNamePart(username) + ".db");
}

std::string ChatDatabasePaths::appRepositoryDBPath(const std::optional<std::string>& username) {
    moveDazErerAndAppRepostitoryFromDocumentsToAppGroup();
    return filename("repository/repository-" + fileNamePart(username) + ".db");
}

std::string ChatDatabasePaths::dbLockFilePath() {
    auto container = groupContainer();
    if (!container) return {};
    const fs::path folder = *container / "lock";
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        platform::createPrivateFolders(folder, ec);
        if (ec) pathsLog().error("error create DB-Lock dir : " + ec.message());
    }
    return folder.string();
}

void ChatDatabasePaths::removeDazErerDBs(const std::optional<std::string>& username, bool chatLib, bool messages) {
    if (chatLib) {
        const std::string path = chatLibDBPath(username);
        if (!path.empty()) {
            removeFileIfPresent(path);
            removeFileIfPresent(path + "_raw");
        }
    }
    if (messages) {
        const std::string path = appRepositoryDBPath(username);
        if (!path.empty()) {
            removeFileIfPresent(path);
            removeFileIfPresent(path + "_raw");
        }
    }
}

void ChatDatabasePaths::removeAllDatabases() {
    auto container = groupContainer();
    if (!container) {
        pathsLog().error("Error in Loading App Group dir for removing all.");
        return;
    }
    removeContentInDirectory(*container / "repository");
    removeContentInDirectory(*container / "chatlib");
}

}  // namespace framework
