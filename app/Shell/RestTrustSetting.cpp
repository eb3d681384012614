#include "app/Shell/RestTrustSetting.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "QVLogging/LoggerProvider.h"

namespace app {

std::optional<std::filesystem::path> restCaFileSetting() {
    const char* value = std::getenv(kRestCaFileVariable);
    if (!value || !*value) return std::nullopt;
    const std::filesystem::path file(value);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || !std::ifstream(file).good()) {
        qvlogging::LoggerProvider::shared()->error(std::string(kRestCaFileVariable) +
                                                   " names no readable file: the system's trust store is used");
        return std::nullopt;
    }
    qvlogging::LoggerProvider::shared()->info("REST server certificates are checked against " + file.string());
    return file;
}

}  // namespace app
