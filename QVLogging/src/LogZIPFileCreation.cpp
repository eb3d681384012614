/*
 * Packs log files into a ZIP archive. generateZIPFile builds the archive name and the entries;
 * compress copies the entries into a fresh folder below the working directory and adds that folder
 * to the archive through libzip. An entry that cannot be laid out is logged and skipped, while an
 * archive error ends the run and is returned in the result. Each run first empties the working
 * directory, so a caller must be done with one archive before the next run starts.
 */
#include "QVLogging/LogZIPFileCreation.h"

#include "QVLogging/LoggerProvider.h"

#include <platform/LateLibrary.h>
#include <platform/Paths.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace qvlogging {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOwnFile = "QVLogging/LogZIPFileCreation";
constexpr std::string_view kFailureText = "Creation of ZIP archive failed with error:";

// A name that stays inside the folder it is joined to.
bool isPlainName(std::string_view name) {
    // Refuses "", ".", "..", "a/b" and names with a NUL, at which C string calls would stop
    // reading; "..a" passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Serialises archive runs: one mutex in the process, an exclusive file lock
// beside the working folder across processes.
class RunLock {
public:
    // The mutex is taken first, as guard_ is initialised before the body runs, so threads of this
    // process queue there and one at a time goes for the file lock. The lock file lies beside the
    // working folder because compress deletes that folder with all it holds.
    explicit RunLock(const fs::path& workingDir) : guard_(processMutex()) {
        std::error_code ec;
        if (workingDir.has_parent_path()) platform::createPrivateFolders(workingDir.parent_path(), ec);
        const fs::path lockFile = LogZIPFileCreation::runLockFile(workingDir);
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // A signal can interrupt the wait for the lock; the call is then repeated.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~RunLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    static std::mutex& processMutex() {
        static std::mutex mutex;
        return mutex;
    }
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

bool writeNewFile(const fs::path& target, const void* data, std::size_t size, std::string& error) {
    // O_EXCL makes an existing name an error, so a second entry with the same name is left out
    // instead of overwriting the first. Mode 0600 keeps the file to its owner.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        // A write may take fewer bytes than asked for, so the loop moves on by what was written
        // until nothing is left.
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ok = false;
            break;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    // An error can show up as late as the close. It is reported only if writing went well, so the
    // first error is the one kept.
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool layOut(const ZIPContent& entry, const fs::path& target, std::string& error) {
    return std::visit(
        [&](const auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ZIPContent::Utf8>) {
                return writeNewFile(target, value.text.data(), value.text.size(), error);
            } else if constexpr (std::is_same_v<T, ZIPContent::Data>) {
                return writeNewFile(target, value.bytes.data(), value.bytes.size(), error);
            } else {
                std::error_code ec;
                // Copies a file, or a folder with its contents; the default options report an
                // existing target file as an error.
                fs::copy(value.url, target, fs::copy_options::recursive, ec);
                if (ec) error = ec.message();
                return !ec;
            }
        },
        entry.value());
}

// Adds `path` (a file or a folder with everything below it) as `name`.
bool addToArchive(zip_t* archive, const fs::path& path, const std::string& name, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        // The folder gets an entry of its own, so empty folders appear in the archive too.
        if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
            error = zip_strerror(archive);
            return false;
        }
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            children.push_back(it->path());
        }
        // Directory iteration has no defined order; sorting gives the same entry order for the
        // same files.
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            if (!addToArchive(archive, child, name + "/" + child.filename().string(), error)) return false;
        }
        return true;
    }
    // Start 0 and length 0 mean the whole file. libzip reads it when the archive is closed, so the
    // copy on disk must stay in place until then.
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, 0);
    if (source == nullptr) {
        error = zip_strerror(archive);
        return false;
    }
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // The archive owns the source only after a successful add; on failure it still belongs to
        // this function.
        zip_source_free(source);
        error = zip_strerror(archive);
        return false;
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
        error = zip_strerror(archive);
        return false;
    }
    return true;
}

ZipResult failure(const fs::path& archivePath, std::string description) {
    std::error_code ec;
    // An empty path means the run failed before there was an archive to remove.
    if (!archivePath.empty()) fs::remove(archivePath, ec);  // no half-written archive stays behind
    ZipResult result;
    result.error = std::string(kFailureText) + description;
    LoggerProvider::shared()->error(result.error, LogSource("compress", kOwnFile, __LINE__));
    return result;
}

}  // namespace

fs::path LogZIPFileCreation::defaultWorkingDir() { return platform::xdgCacheHome() / "LogSending"; }

fs::path LogZIPFileCreation::runLockFile(const fs::path& workingDir) {
    // For "cache/LogSending" this gives "cache/LogSending.lock".
    return workingDir.parent_path() / (workingDir.filename().string() + ".lock");
}

ZipResult LogZIPFileCreation::generateZIPFile(const std::vector<fs::path>& urls, const std::string& filenameTemplate,
                                              const fs::path& workingDir, bool appendCurrentDate,
                                              const std::string& infoFileName, const std::optional<std::string>& info,
                                              const Clock& clock) {
    std::string suffix;
    if (appendCurrentDate) {
        // An empty clock falls back to the system clock.
        const std::time_t now = std::chrono::system_clock::to_time_t((clock ? clock : systemClock())());
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        char buffer[32];
        // Underscores take the place of colons in the time. The suffix has no dot, so compress
        // does not cut the folder name inside it.
        const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H_%M_%S", &parts);
        suffix = "_" + std::string(buffer, n);
    }
    std::vector<ZIPContent> content;
    content.reserve(urls.size() + 1);
    for (const auto& url : urls) content.push_back(ZIPContent::urlWithAppendingTXTToLog(url));
    // Without info there is no info entry; an empty text still makes an empty file.
    if (info) content.push_back(ZIPContent::Utf8{*info, infoFileName});
    return compress(content, filenameTemplate + suffix + ".zip", workingDir);
}

ZipResult LogZIPFileCreation::compress(const std::vector<ZIPContent>& content, const std::string& zipFileName,
                                       const fs::path& workingDir) {
    if (!isPlainName(zipFileName)) return failure({}, "invalid archive name \"" + zipFileName + "\"");
    // The folder name ends at the first dot: "Logs_1.2.zip" gives "Logs_1". A name that starts
    // with a dot gives an empty folder name and is refused below.
    const std::string folderName = zipFileName.substr(0, zipFileName.find('.'));
    if (!isPlainName(folderName)) return failure({}, "invalid archive name \"" + zipFileName + "\"");

    // Held until the function returns, so no other run in this process empties the folder while
    // the archive is being built.
    RunLock runLock(workingDir);
    std::error_code ec;
    fs::remove_all(workingDir, ec);
    platform::createPrivateFolders(workingDir, ec);
    const fs::path folder = workingDir / folderName;
    platform::createPrivateFolders(folder, ec);

    const auto& log = LoggerProvider::shared();
    std::vector<std::string> laidOut;
    for (const auto& entry : content) {
        const std::string& name = entry.targetFileName();
        std::string error;
        if (!isPlainName(name)) {
            log->warning([&] { return "Log archive: entry name \"" + name + "\" refused"; },
                         LogSource("compress", kOwnFile, __LINE__));
            continue;
        }
        if (!layOut(entry, folder / name, error)) {
            log->warning([&] { return "Log archive: " + name + " left out: " + error; },
                         LogSource("compress", kOwnFile, __LINE__));
            continue;
        }
        // The archive is built from this list, not from the folder, so a partial copy left by a
        // failed entry stays out of it.
        laidOut.push_back(name);
    }

    const fs::path archivePath = workingDir / zipFileName;
    // The loader does not open the ZIP library at the start; its calls bind
    // once it is open.
    if (platform::openLibraryLate(CALVORIA_ZIP_LIBRARY) == nullptr) {
        return failure(archivePath, "the ZIP library could not be opened");
    }
    int openError = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (archive == nullptr) {
        zip_error_t error;
        // There is no archive handle to ask after a failed open, so the text comes from the error
        // code.
        zip_error_init_with_code(&error, openError);
        std::string description = zip_error_strerror(&error);
        zip_error_fini(&error);
        return failure(archivePath, description);
    }
    std::string error;
    bool ok = zip_dir_add(archive, folderName.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
    if (!ok) error = zip_strerror(archive);
    for (std::size_t i = 0; ok && i < laidOut.size(); ++i) {
        ok = addToArchive(archive, folder / laidOut[i], folderName + "/" + laidOut[i], error);
    }
    // Closing is what writes the archive, so most of the work and its errors fall here. After a
    // successful close the handle is gone; after a failed one it is still open and is discarded
    // below.
    if (ok && zip_close(archive) != 0) {
        ok = false;
        error = zip_strerror(archive);
    }
    if (!ok) {
        // Frees the handle without writing. The error text was copied beforehand, since libzip's
        // string belongs to the handle.
        zip_discard(archive);
        return failure(archivePath, error);
    }
    ZipResult result;
    result.archive = archivePath;
    return result;
}

}  // namespace qvlogging
