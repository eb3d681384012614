#pragma once
// Which log files go to support and under which names. Sizes and dates
// come from the file system's attributes, never from reading the files, so
// a large log folder costs one stat per file; callers run this off the main
// thread. Every group has its own size budget: its files are taken newest
// first until the next one would go over the budget.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/LogZIPFileCreation.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"

namespace app::logsending {

inline constexpr std::uintmax_t kMaxGroupBytes = 4u * 1048576u;

// True only when `a` was changed later than `b`; a file whose attributes
// cannot be read is never newer.
bool isNewerLogFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The files to send, group by group in the given order, newest first within
// a group. Unreadable files are left out and the walk goes on; a file that
// takes its group over `maxBytes` ends that group (exactly `maxBytes` fits).
std::vector<std::filesystem::path> collectLogFiles(const std::vector<LogFileGroup>& groups,
                                                   std::uintmax_t maxBytes = kMaxGroupBytes);

// The name a file is attached to a mail under: an archive (name ending in
// "zip") keeps its name, any other file is "<name without extension>.txt".
std::string attachmentName(const std::filesystem::path& file);

// The files the share path offers: extension exactly "log" or "zip".
std::vector<std::filesystem::path> shareableFiles(const std::vector<std::filesystem::path>& files);

// The mail's text: a rule line, then the diagnostic header.
std::string mailBody(const std::string& header);

// A new folder only this user can enter (0700) in the temporary folder;
// none when it cannot be made.
std::optional<std::filesystem::path> makePrivateFolder();
// The same for the next archive: the folder this made last time goes with
// its contents and the archive's lock beside it, so at most one copy of the
// logs stays behind. Any thread.
std::optional<std::filesystem::path> replaceArchiveFolder();

// The archive of `files` with `header` as its info file ("App_Info.txt"),
// written into `folder`.
qvlogging::ZipResult makeArchive(const std::vector<std::filesystem::path>& files, const std::string& header,
                                 const std::filesystem::path& folder);

}  // namespace app::logsending
