#pragma once
// Small private files replaced whole: caches and state files that hold the
// user's data, readable by the owner only.

#include <filesystem>
#include <string_view>

namespace platform {

// Writes the bytes to a private (0600) temporary file next to `file`, syncs
// it, renames it over `file` and syncs the folder, so that a crash leaves
// either the old file or the whole new one. 0 or an errno value.
int writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// fsync of a folder, making renames in it durable. 0 or an errno value.
int syncFolder(const std::filesystem::path& folder);

}  // namespace platform
