#pragma once
// Reading JSON texts that come from the library or from peers: bounded in
// size and depth, errors as KitError.

#include <string_view>

#include <nlohmann/json.hpp>

#include "DazErerKit/KitError.h"

namespace dazererkit {

using JsonDict = nlohmann::json;  // a JSON object

// Any JSON value; kJsonReaderDomain code 1 when the text is not JSON or too
// large or deep.
KitResult<nlohmann::json> parseJsonText(std::string_view text);

// A JSON object; additionally the format error ("JSONInitable", 1) when the
// top level is something else.
KitResult<JsonDict> parseJsonObject(std::string_view text);

KitError formatError();

} // namespace dazererkit
