#pragma once
// One application that can open "tel:" links, as the desktop plug-in lists
// them: a JSON array of objects with "name", "url" (an absolute URL),
// "isDefault" and optionally "imageData" (standard base64).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QVLogging/Logger.h"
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
    // The JSON array; "imageData" only for a handler with an icon.
    static std::string encodeList(const std::vector<TelHandler>& handlers);
};

class MacPlugin;

// The general settings' handler list: the loaded plug-in's, empty without one.
std::vector<TelHandler> loadTelHandlers(MacPlugin* plugin);
// Makes the handler at `url` the default for "tel:" links and logs the
// choice under "telHandleSelector"; without a plug-in nothing changes.
void selectTelHandler(MacPlugin* plugin, const std::string& url, qvlogging::Logger& log);

}  // namespace app
