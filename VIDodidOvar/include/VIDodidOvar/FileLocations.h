#pragma once
// The user's folders, the application-group container and small folder
// operations. Nothing is cached: every call asks the environment again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace vidodidovar {

// Documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents) and caches folder
// ($XDG_CACHE_HOME, else ~/.cache), as text and as a path.
std::string documentsDirectory();
std::string cachesDirectory();
std::filesystem::path documentsDirectoryURL();
std::filesystem::path cachesDirectoryURL();
inline std::filesystem::path cachesURL() { return cachesDirectoryURL(); }

// The shared container of the application group `groupId` (created when
// missing), or no value when it is unavailable.
std::optional<std::filesystem::path> appGroupFolder(std::string_view groupId);

// Creates the folder with its missing parents. Anything already at the path,
// also a regular file, is left alone and is no error.
platform::Result<void> createFolder(const std::filesystem::path& folder);

// Creates the folder that is to hold `filePath` (the path less its last
// component); the file itself is not created.
platform::Result<void> createFolderForFile(const std::filesystem::path& filePath);

// Copies every entry of `folder` (hidden ones and subfolders included) into
// `to`/`name`, created when missing. A missing source copies and creates
// nothing. Entries whose name already exists in the target are left as they
// are; a failed single copy is skipped. `name` must be one plain path
// component (not empty, ".", ".." and without "/"), else EINVAL.
// Errors carry the errno value of the failing step.
platform::Result<void> copyContentOfFolder(const std::filesystem::path& folder,
                                                  const std::filesystem::path& to, std::string_view name);

}  // namespace vidodidovar
