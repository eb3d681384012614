/*
 * Reads single values and lists out of the server's settings. value looks a key up by name, and
 * missingKeys uses it for each known key. parseSettingList accepts a JSON array of texts or
 * comma-separated text, and normalizedStatusMessages brings a message list to its fixed length.
 */
#include "framework/ServerSettings/ServerSettingReaders.h"

#include <nlohmann/json.hpp>

namespace framework {

std::optional<std::string> value(VelistoFavoritenKey key,
                                 const std::vector<velisto::ProvisionSettingResponseDTO>& settings) {
    const std::string_view name = rawValue(key);
    for (const auto& entry : settings) {
        // With duplicate key names the first entry wins.
        if (entry.keyName == name) return entry.value;
    }
    return std::nullopt;
}

std::vector<VelistoFavoritenKey> missingKeys(const std::vector<velisto::ProvisionSettingResponseDTO>& settings) {
    std::vector<VelistoFavoritenKey> missing;
    for (auto key : kAllVelistoFavoritenKeys) {
        // A key present with an empty text does not count as missing.
        if (!value(key, settings)) missing.push_back(key);
    }
    return missing;
}

std::vector<std::string> parseSettingList(const std::string& value) {
    // Empty text gives one empty name, while the JSON text [] gives no names.
    if (value.empty()) return {std::string()};

    const auto parsed = nlohmann::json::parse(value, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_array()) {
        std::vector<std::string> names;
        bool allTexts = true;
        for (const auto& element : parsed) {
            // One element that is no text rejects the whole array, and the raw text is then split
            // at commas.
            if (!element.is_string()) {
                allTexts = false;
                break;
            }
            names.push_back(element.get<std::string>());
        }
        if (allTexts) return names;
    }

    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = value.find(',', start);
        // Pieces are kept untrimmed, empty ones included: "a, b," gives "a", " b" and "".
        if (comma == std::string::npos) {
            pieces.push_back(value.substr(start));
            return pieces;
        }
        pieces.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
}

namespace {

std::string trimmed(const std::string& text) {
    static constexpr const char* kWhite = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kWhite);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kWhite);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> normalizedStatusMessages(std::vector<std::string> messages) {
    messages.resize(kStatusMessageCount);  // cuts a longer list, pads a shorter one with ""
    // A blank message becomes "" but keeps its place, so the others keep their positions.
    for (auto& message : messages) message = trimmed(message);
    return messages;
}

}  // namespace framework
