/*
 * Builds an entry whose target name gains ".txt" when the file's name ends in "log": app.log
 * becomes app.log.txt.
 */
#include "QVLogging/ZIPContent.h"

namespace qvlogging {

ZIPContent ZIPContent::urlWithAppendingTXTToLog(const std::filesystem::path& url) {
    std::string name = url.filename().string();
    if (name.ends_with("log")) name += ".txt";
    return Url{url, std::move(name)};
}

const std::string& ZIPContent::targetFileName() const {
    // The explicit return type keeps this a reference into value_; without it the lambda would
    // return a copy.
    return std::visit([](const auto& entry) -> const std::string& { return entry.targetFileName; }, value_);
}

}  // namespace qvlogging
