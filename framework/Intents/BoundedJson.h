#pragma once
// JSON from outside, read with a bound on nesting: a document that nests
// deeper than `maxDepth` containers is refused while it is read.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "../Keychain/KeychainJson.h"
#include "platform/DepthBoundedJson.h"

namespace framework::detail {

// `maxDepth` counts the containers around a container: 0 allows one level.
inline nlohmann::json parseBoundedJson(std::string_view text, int maxDepth) {
    const auto maxOpen = static_cast<std::size_t>(std::max(0, maxDepth + 1));
    return platform::parseDepthBoundedJson(
        text, maxOpen, [] { throw keychainjson::DecodingError("the document nests too deeply"); });
}

}  // namespace framework::detail
