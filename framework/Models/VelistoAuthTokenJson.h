#pragma once
// The JSON object of a VelistoAuthToken, for records that nest it.

#include <framework/Models/VelistoAuthToken.h>

#include <nlohmann/json.hpp>

namespace framework {

nlohmann::json velistoAuthTokenToJson(const VelistoAuthToken& token);
// Throws keychainjson::DecodingError for a record that does not fit.
VelistoAuthToken velistoAuthTokenFromJson(const nlohmann::json& object);

}  // namespace framework
