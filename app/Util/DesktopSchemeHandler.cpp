#include "app/Util/DesktopSchemeHandler.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace app {

namespace {

constexpr std::uintmax_t kMimeappsMaxBytes = 1u << 20;

std::string schemeHandlerTrim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::filesystem::path> schemeHandlerDirs(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string list = value && *value ? value : fallback;
    std::vector<std::filesystem::path> dirs;
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ':');)
        if (!part.empty() && part.front() == '/') dirs.emplace_back(part);
    return dirs;
}

}  // namespace

std::vector<std::filesystem::path> mimeappsListFiles() {
    const char* home = std::getenv("HOME");
    const std::string homeDir = home ? home : "";
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::vector<std::filesystem::path> files;
    files.push_back(std::filesystem::path(configHome && *configHome ? configHome : homeDir + "/.config") / "mimeapps.list");
    for (const auto& dir : schemeHandlerDirs("XDG_CONFIG_DIRS", "/etc/xdg")) files.push_back(dir / "mimeapps.list");
    files.push_back(std::filesystem::path(dataHome && *dataHome ? dataHome : homeDir + "/.local/share") / "applications" /
                    "mimeapps.list");
    for (const auto& dir : schemeHandlerDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        files.push_back(dir / "applications" / "mimeapps.list");
    return files;
}

std::optional<std::string> defaultSchemeHandler(const std::string& scheme,
                                                const std::vector<std::filesystem::path>& files) {
    const std::string key = "x-scheme-handler/" + scheme;
    for (const auto& file : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error || size > kMimeappsMaxBytes) continue;
        std::ifstream in(file);
        bool inDefaults = false;
        for (std::string line; std::getline(in, line);) {
            line = schemeHandlerTrim(line);
            if (line.empty() || line.front() == '#') continue;
            if (line.front() == '[') {
                inDefaults = line == "[Default Applications]";
                continue;
            }
            if (!inDefaults) continue;
            const auto equals = line.find('=');
            if (equals == std::string::npos || schemeHandlerTrim(line.substr(0, equals)) != key) continue;
            std::stringstream ids(line.substr(equals + 1));
            for (std::string id; std::getline(ids, id, ';');)
                if (auto trimmed = schemeHandlerTrim(id); !trimmed.empty()) return trimmed;
        }
    }
    return std::nullopt;
}

DesktopSystemDialer::DesktopSystemDialer(std::string ownDesktopFile, std::function<bool(const std::string&)> open,
                                         std::vector<std::filesystem::path> mimeappsFiles)
    : ownDesktopFile_(std::move(ownDesktopFile)), open_(std::move(open)), files_(std::move(mimeappsFiles)) {}

bool DesktopSystemDialer::handlerIsThisProgram() {
    // The program's own desktop file claims "tel:": with no other default
    // set, the desktop may pick it, so only a different default is trusted.
    const auto handler = defaultSchemeHandler("tel", files_);
    return !handler || *handler == ownDesktopFile_;
}

bool DesktopSystemDialer::open(const std::string& url) { return open_ && open_(url); }

}  // namespace app
