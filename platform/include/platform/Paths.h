#pragma once
// Where this desktop program keeps its files.
//
// The application-group container (shared by the program and its helper
// processes) lives below the XDG data folder; tests point it elsewhere with
// the environment variable CALVORIA_APP_GROUP_DIR.

#include <filesystem>
#include <optional>
#include <system_error>
#include <string_view>

namespace platform {

// Environment variable that overrides the application-group container root.
inline constexpr const char* kAppGroupDirEnv = "CALVORIA_APP_GROUP_DIR";

// $XDG_DATA_HOME, else $HOME/.local/share.
std::filesystem::path xdgDataHome();
// $XDG_STATE_HOME, else $HOME/.local/state.
std::filesystem::path xdgStateHome();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::filesystem::path xdgCacheHome();
// $XDG_DOCUMENTS_DIR, else $HOME/Documents.
std::filesystem::path documentsFolder();

// The container of an application group: $CALVORIA_APP_GROUP_DIR/<groupId>
// when the variable is set, else <xdgDataHome>/<groupId>. The folder is
// created (mode 0700) when missing. No value when the group id is empty or
// unsafe as a single path component, or the folder cannot be created.
std::optional<std::filesystem::path> appGroupContainer(std::string_view groupId);

// Creates `folder` and every missing folder above it, each new one with
// mode 0700 whatever the umask (the program's folders hold its users'
// data); folders that exist keep their mode. False, with `error` set, when
// one cannot be made.
bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error);

// The program's resource folder (tones and other shipped files): the
// installed <prefix>/share/calvoria beside <prefix>/bin, else the build
// tree's "resources" folder next to the executable. None when neither exists.
std::optional<std::filesystem::path> programResourceFolder();

}  // namespace platform
