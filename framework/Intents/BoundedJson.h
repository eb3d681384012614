#pragma once
// JSON from outside, read with a bound on nesting: a document that nests
// deeper than `maxDepth` containers is refused while it is read.

#include <nlohmann/json.hpp>

#include <string_view>

#include "../Keychain/KeychainJson.h"

namespace framework::detail {

inline nlohmann::json parseBoundedJson(std::string_view text, int maxDepth) {
    using Event = nlohmann::json::parse_event_t;
    return nlohmann::json::parse(text, [maxDepth](int depth, Event event, nlohmann::json&) {
        if ((event == Event::object_start || event == Event::array_start) && depth > maxDepth)
            throw keychainjson::DecodingError("the document nests too deeply");
        return true;
    });
}

}  // namespace framework::detail
