#pragma once
// One application that can open "tel:" links, as the desktop plug-in lists
// them: a JSON array of objects with "name", "url" (an absolute URL),
// "isDefault" and optionally "imageData" (standard base64).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace app {

struct TelHandler {
    std::string name;
    std::string url;
    bool isDefault = false;
    std::optional<std::vector<std::uint8_t>> imageData;

    bool operator==(const TelHandler&) const = default;

    // Bounded size and depth; one bad element fails the whole list.
    static platform::Result<std::vector<TelHandler>> decodeList(std::string_view json);
    // The list, or an empty one when the text does not decode.
    static std::vector<TelHandler> decodeListOrEmpty(std::string_view json);
};

}  // namespace app
