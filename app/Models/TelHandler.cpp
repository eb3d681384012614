#include "app/Models/TelHandler.h"

#include "PluginJsonList.h"
#include "app/Service/MacPluginService.h"
#include "platform/Base64.h"

namespace app {
namespace {

// "scheme:rest" with a scheme of a letter then letters, digits, "+", "-", ".".
bool telHandlerURLIsAbsolute(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == url.size()) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    }
    return true;
}

}  // namespace

platform::Result<std::vector<TelHandler>> TelHandler::decodeList(std::string_view json) {
    return detail::decodePluginList<TelHandler>(json, "tel handlers", [](const nlohmann::json& item) -> std::optional<TelHandler> {
        const auto name = item.find("name");
        const auto url = item.find("url");
        const auto isDefault = item.find("isDefault");
        if (name == item.end() || url == item.end() || isDefault == item.end()) return std::nullopt;
        if (!name->is_string() || !url->is_string() || !isDefault->is_boolean()) return std::nullopt;
        TelHandler handler{name->get<std::string>(), url->get<std::string>(), isDefault->get<bool>(), std::nullopt};
        if (!telHandlerURLIsAbsolute(handler.url)) return std::nullopt;
        if (auto image = item.find("imageData"); image != item.end() && !image->is_null()) {
            if (!image->is_string()) return std::nullopt;
            handler.imageData = platform::base64Decode(image->get<std::string>());
            if (!handler.imageData) return std::nullopt;
        }
        return handler;
    });
}

std::vector<TelHandler> TelHandler::decodeListOrEmpty(std::string_view json) {
    auto decoded = decodeList(json);
    return decoded.ok() ? std::move(decoded).value() : std::vector<TelHandler>{};
}

std::string TelHandler::encodeList(const std::vector<TelHandler>& handlers) {
    auto list = nlohmann::json::array();
    for (const auto& handler : handlers) {
        nlohmann::json item{{"name", handler.name}, {"url", handler.url}, {"isDefault", handler.isDefault}};
        if (handler.imageData) item["imageData"] = platform::base64Encode(*handler.imageData);
        list.push_back(std::move(item));
    }
    return list.dump();
}

std::vector<TelHandler> loadTelHandlers(MacPlugin* plugin) {
    if (!plugin) return {};
    return TelHandler::decodeListOrEmpty(plugin->telHandles().loadTelHandlesAsJSON());
}

void selectTelHandler(MacPlugin* plugin, const std::string& url, qvlogging::Logger& log) {
    if (!plugin) return;
    plugin->telHandles().updateDefaultTelAppWithURL(url);
    log.info("telHandleSelector " + url);
}

}  // namespace app
