#pragma once
// Readers over the server's provisioned settings list, shared by the
// synchronisation and the write-back.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/ProvisionedSettingsDTOs.h"
#include "framework/ServerSettings/VelistoFavoritenKey.h"

namespace framework {

// The value of the first entry named by `key`, or none.
std::optional<std::string> value(VelistoFavoritenKey key,
                                 const std::vector<velisto::ProvisionSettingResponseDTO>& settings);

// The keys the list has no entry for, in declaration order.
std::vector<VelistoFavoritenKey> missingKeys(const std::vector<velisto::ProvisionSettingResponseDTO>& settings);

// A value holding a list of names: a JSON array of texts, else the value
// split at every comma (pieces kept as they are, empty ones too). An empty
// value gives a list of one empty text.
std::vector<std::string> parseSettingList(const std::string& value);

// Every text trimmed of surrounding white space, and the list cut or padded
// with empty texts to exactly kStatusMessageCount entries.
inline constexpr std::size_t kStatusMessageCount = 5;
std::vector<std::string> normalizedStatusMessages(std::vector<std::string> messages);

}  // namespace framework
