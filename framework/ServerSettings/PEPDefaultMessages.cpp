// The default presence status messages: read from the server's value, or
// provisioned on the server when that value is unusable.
#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/ServerSettingReaders.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

namespace {

// The texts of a base64 JSON array of texts; none for anything else.
std::optional<std::vector<std::string>> decodedMessages(const std::string& settingString) {
    const auto bytes = platform::base64Decode(settingString);
    if (!bytes) return std::nullopt;
    const auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<std::string> messages;
    for (const auto& element : parsed) {
        if (!element.is_string()) return std::nullopt;
        messages.push_back(element.get<std::string>());
    }
    return messages;
}

}  // namespace

void ServerSettingsManager::setPEPDEfaultMessages(std::vector<std::string> messages, WriteCompletion completion) {
    auto normalized = normalizedStatusMessages(std::move(messages));
    std::string json;
    try {
        json = nlohmann::json(normalized).dump();
    } catch (const nlohmann::json::exception& error) {
        // A text that is not valid UTF-8 cannot be written as JSON.
        completion(WriteResult(QVServiceManagerError::from(ForeignError{"EncodingError.invalidValue", error.what()})));
        return;
    }
    const std::string value = platform::base64Encode(std::vector<std::uint8_t>(json.begin(), json.end()));
    auto self = shared_from_this();
    setSettingsValue(value, VelistoFavoritenKey::imPepKey, true,
                     [self, normalized, completion = std::move(completion)](WriteResult result) {
                         if (result) self->defaults().imPepDefaultMessages.setWrappedValue(normalized);
                         completion(std::move(result));
                     });
}

void ServerSettingsManager::loadPEPStatusDefaultMessages(const std::string& settingString,
                                                         std::function<void(MessagesResult)> completion) {
    if (auto messages = decodedMessages(settingString)) {
        defaults().imPepDefaultMessages.setWrappedValue(*messages);
        completion(MessagesResult(normalizedStatusMessages(std::move(*messages))));
        return;
    }
    // The server holds no usable messages: it gets the localized defaults.
    std::vector<std::string> localizedDefaults = {L10n::pepDefaultMessage1(), L10n::pepDefaultMessage2(),
                                                  L10n::pepDefaultMessage3()};
    const auto normalized = normalizedStatusMessages(localizedDefaults);
    setPEPDEfaultMessages(std::move(localizedDefaults),
                          [normalized, completion = std::move(completion)](WriteResult result) {
                              if (!result) {
                                  completion(MessagesResult(result.error()));
                                  return;
                              }
                              completion(MessagesResult(normalized));
                          });
}

}  // namespace framework
