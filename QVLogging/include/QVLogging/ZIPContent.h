#pragma once
// One entry of a log archive: a text, a file to copy or bytes, each with its
// name inside the archive.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace qvlogging {

class ZIPContent {
public:
    struct Utf8 {
        std::string text;
        std::string targetFileName;
    };
    struct Url {
        std::filesystem::path url;
        std::string targetFileName;
    };
    struct Data {
        std::vector<std::uint8_t> bytes;
        std::string targetFileName;
    };

    ZIPContent(Utf8 v) : value_(std::move(v)) {}  // NOLINT: implicit on purpose
    ZIPContent(Url v) : value_(std::move(v)) {}   // NOLINT
    ZIPContent(Data v) : value_(std::move(v)) {}  // NOLINT

    // The file's entry under its own name, with ".txt" appended when the
    // name ends in "log".
    static ZIPContent urlWithAppendingTXTToLog(const std::filesystem::path& url);

    const std::string& targetFileName() const;
    const std::variant<Utf8, Url, Data>& value() const { return value_; }

private:
    std::variant<Utf8, Url, Data> value_;
};

}  // namespace qvlogging
