/*
 * Picks the log files to send, names them, and packs them into an archive in a private temporary
 * folder. Choosing works on file attributes alone and skips what cannot be read. The archive
 * folder is the one piece of state: replaceArchiveFolder() remembers it for the process under a
 * lock, so a caller must be done with the previous folder before asking for the next.
 */
#include "app/Service/LogSending/LogSendingFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace app::logsending {
namespace fs = std::filesystem;

namespace {

// Gives nothing, instead of throwing, for a file that has vanished or cannot be queried.
std::optional<fs::file_time_type> changedAt(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return time;
}

}  // namespace

bool isNewerLogFile(const fs::path& a, const fs::path& b) {
    const auto first = changedAt(a);
    const auto second = changedAt(b);
    if (!first || !second) return false;
    return *first > *second;
}

std::vector<fs::path> collectLogFiles(const std::vector<LogFileGroup>& groups, std::uintmax_t maxBytes) {
    std::vector<fs::path> chosen;
    for (const auto& group : groups) {
        // A copy, so sorting leaves the caller's group as it was.
        auto files = group.logfileURLS;
        std::stable_sort(files.begin(), files.end(), isNewerLogFile);
        std::uintmax_t total = 0;
        for (const auto& file : files) {
            std::error_code error;
            if (!fs::is_regular_file(file, error) || ::access(file.c_str(), R_OK) != 0) continue;
            const auto size = fs::file_size(file, error);
            if (error) continue;
            total += size;
            // Ends the group instead of skipping the file, so no older, smaller file slips in past
            // a gap. With a limit of 10 and sizes 6, 4 and 1, the first two are kept at exactly 10
            // and the third stops the walk.
            if (total > maxBytes) break;
            chosen.push_back(file);
        }
    }
    return chosen;
}

std::string attachmentName(const fs::path& file) {
    const std::string name = file.filename().string();
    // Tests the last three letters, without the dot. "a.zip" stays, "app.log" becomes "app.txt",
    // and "a.b.log" becomes "a.b.txt" because just the last extension goes.
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "zip") == 0) return name;
    return file.stem().string() + ".txt";
}

std::vector<fs::path> shareableFiles(const std::vector<fs::path>& files) {
    std::vector<fs::path> kept;
    for (const auto& file : files) {
        // The comparison is case-sensitive, so "app.LOG" is left out.
        const auto extension = file.extension().string();
        if (extension == ".log" || extension == ".zip") kept.push_back(file);
    }
    return kept;
}

std::string mailBody(const std::string& header) { return "---------------- \r\n" + header; }

std::optional<fs::path> makePrivateFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    // mkdtemp replaces the X letters in place, so it needs this writable string, which afterwards
    // holds the real folder name.
    std::string pattern = (base / "calvoria-logs-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return fs::path(pattern);
}

std::optional<fs::path> replaceArchiveFolder() {
    static std::mutex mutex;
    static std::optional<fs::path> last;
    std::lock_guard lock(mutex);
    if (last) {
        std::error_code error;
        fs::remove_all(*last, error);
        // The archive's run lock lies beside the folder, in the shared
        // temporary folder: it would stay there for every archive sent.
        fs::remove(qvlogging::LogZIPFileCreation::runLockFile(*last), error);
    }
    // When no folder can be made, `last` becomes empty too, and the next call has nothing to
    // remove.
    last = makePrivateFolder();
    return last;
}

qvlogging::ZipResult makeArchive(const std::vector<fs::path>& files, const std::string& header,
                                 const fs::path& folder) {
    return qvlogging::LogZIPFileCreation::generateZIPFile(files, "iOSLogs", folder, true, "App_Info.txt", header);
}

}  // namespace app::logsending
