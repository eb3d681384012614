// Release of stale files in the folder of the cross-process database lock.
#include <sys/stat.h>

#include <QVLogging/Logger.h>

#include <chrono>
#include <system_error>

#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/FileLock.h"

namespace app {

void VelistoMessageHandler::checkandReleasFileLock() {
    namespace fs = std::filesystem;
    const auto& folder = env_.lockFolder;
    if (folder.empty()) return;
    log().info("Will Check FileLock: file://" + folder.string());
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    if (ec) {
        log().error("error for FileLock " + ec.message());
        return;
    }
    std::string names;
    for (const auto& file : files) names += (names.empty() ? "" : ", ") + file.filename().string();
    log().info("Content of Filelock: [" + names + "]");
    const auto now = std::chrono::system_clock::now();
    for (const auto& file : files) {
        // Linux keeps no creation date every file system reports; the lock
        // file is created and never written, so its modification time
        // stands in. Unreadable: treated as brand new and kept.
        struct stat info {};
        const bool readable = ::stat(file.c_str(), &info) == 0;
        const auto created = readable ? std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) +
                                            std::chrono::nanoseconds(info.st_mtim.tv_nsec)
                                      : std::chrono::system_clock::time_point::max();
        log().info("Found File in Lock Folder created at: " +
                   (readable ? std::to_string(std::chrono::system_clock::to_time_t(created)) : std::string("distant future")));
        if (!readable || now - created <= std::chrono::seconds(5)) continue;
        // An old file may still be the lock of a live process (a second
        // instance, a limited-mode process): deleting it would let two
        // writers in. Delete it only while holding its lock ourselves.
        auto held = platform::FileLock::tryAcquire(file);
        if (!held) {
            log().info("Lock file in use, kept: " + file.filename().string());
            continue;
        }
        log().error("Will Delete File");
        std::error_code removeError;
        fs::remove(file, removeError);
        if (removeError) log().error("error removing file for Lock " + removeError.message());
    }
}

}  // namespace app
