#pragma once
// Decoding the plug-in's JSON lists (internal): the text is read with a
// bound on size and nesting, must be one array, and every element must
// decode, or the whole list fails.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dazerer/util/BoundedJson.h"
#include "platform/Result.h"

namespace app::detail {

inline constexpr std::size_t kPluginJsonMaxBytes = 1u << 20;
inline constexpr std::size_t kPluginJsonMaxDepth = 4;

template <class T>
platform::Result<std::vector<T>> decodePluginList(std::string_view text, const char* what,
                                                  const std::function<std::optional<T>(const nlohmann::json&)>& element) {
    const auto json = duzi::parseBoundedJson(text, kPluginJsonMaxBytes, kPluginJsonMaxDepth);
    if (!json || !json->is_array()) return platform::Error{EINVAL, std::string(what) + ": not a JSON array"};
    std::vector<T> list;
    for (const auto& item : *json) {
        if (!item.is_object()) return platform::Error{EINVAL, std::string(what) + ": an element is not an object"};
        auto decoded = element(item);
        if (!decoded) return platform::Error{EINVAL, std::string(what) + ": an element lacks a member or has a bad one"};
        list.push_back(std::move(*decoded));
    }
    return list;
}

}  // namespace app::detail
