/*
 * Turns an environment variable into an optional certificate file, with one shared check behind
 * both the REST and the chat setting.
 */
#include "app/Shell/RestTrustSetting.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "QVLogging/LoggerProvider.h"

namespace app {

namespace {

std::optional<std::filesystem::path> caFileSettingOf(const char* variable, const std::string& what) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    const std::filesystem::path file(value);
    std::error_code error;
    // The error_code overload keeps is_regular_file from throwing, so a path that cannot be
    // examined counts as no file. Opening the stream tests read permission, which the file type
    // alone does not show.
    if (!std::filesystem::is_regular_file(file, error) || !std::ifstream(file).good()) {
        qvlogging::LoggerProvider::shared()->error(std::string(variable) +
                                                   " names no readable file: the system's trust store is used");
        return std::nullopt;
    }
    qvlogging::LoggerProvider::shared()->info(what + " certificates are checked against " + file.string());
    return file;
}

}  // namespace

std::optional<std::filesystem::path> restCaFileSetting() { return caFileSettingOf(kRestCaFileVariable, "REST server"); }
std::optional<std::filesystem::path> chatCaFileSetting() { return caFileSettingOf(kChatCaFileVariable, "Chat server"); }

}  // namespace app
