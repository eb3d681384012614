#pragma once
// Which desktop application is the default handler of a URL scheme, read
// from the freedesktop "mimeapps.list" files (first file that names one
// wins), and the "tel:" opener of the program built on it: the outgoing
// calls must not hand a number to a handler that is this program itself.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/Anruf/OutgoingCallManager.h"

namespace app {

// The lists in lookup order: $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then
// "applications/" below $XDG_DATA_HOME and $XDG_DATA_DIRS (with the
// standard defaults when unset).
std::vector<std::filesystem::path> mimeappsListFiles();

// The first desktop file id listed for "x-scheme-handler/<scheme>" under
// [Default Applications]; files over 1 MiB or unreadable are skipped.
std::optional<std::string> defaultSchemeHandler(const std::string& scheme,
                                                const std::vector<std::filesystem::path>& files);

// The program's dialler: `open` is the program's URL opener (Qt's in the
// program), called with a "tel:" link; it reports whether anything opened it.
class DesktopSystemDialer final : public SystemDialerLink {
public:
    DesktopSystemDialer(std::string ownDesktopFile, std::function<bool(const std::string& url)> open,
                        std::vector<std::filesystem::path> mimeappsFiles = mimeappsListFiles());
    bool handlerIsThisProgram() override;
    bool open(const std::string& url) override;

private:
    std::string ownDesktopFile_;
    std::function<bool(const std::string&)> open_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace app
