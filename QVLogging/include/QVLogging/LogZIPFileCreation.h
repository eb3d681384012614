#pragma once
// Packs log files and an information text into one ZIP for sending. Each run
// empties its working folder first, so at most one archive exists there; runs
// on one working folder are serialised, also across processes.

#include <QVLogging/Clock.h>
#include <QVLogging/ZIPContent.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvlogging {

// The archive, or why none was made.
struct ZipResult {
    std::filesystem::path archive;  // empty on failure
    std::string error;              // empty on success
    bool ok() const { return error.empty(); }
};

class LogZIPFileCreation {
public:
    // <XDG cache home>/LogSending
    static std::filesystem::path defaultWorkingDir();
    // The lock file beside `workingDir` that serialises runs on it; it stays
    // after a run, so whoever removes the working folder removes it too.
    static std::filesystem::path runLockFile(const std::filesystem::path& workingDir);

    // The archive "<template>[_<UTC yyyy-MM-dd'T'HH_mm_ss>].zip" holding a
    // folder of the same name with each file (".txt" appended to names
    // ending in "log") and, last, the info text under `infoFileName`.
    static ZipResult generateZIPFile(const std::vector<std::filesystem::path>& urls,
                                     const std::string& filenameTemplate, const std::filesystem::path& workingDir,
                                     bool appendCurrentDate, const std::string& infoFileName,
                                     const std::optional<std::string>& info, const Clock& clock = systemClock());

    // Lays the entries out in a fresh folder of `workingDir` (named by the
    // archive name up to its first ".") and zips it with deflate, the folder
    // being the top entry. Entries that cannot be laid out are left out and
    // logged; a failed zip is an error and leaves no archive behind.
    static ZipResult compress(const std::vector<ZIPContent>& content, const std::string& zipFileName,
                              const std::filesystem::path& workingDir);
};

}  // namespace qvlogging
