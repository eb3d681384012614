#include "DazErerKit/JsonText.h"

#include "DazErerKit/JsonModelCollections.h"

#include "dazerer/util/BoundedJson.h"

namespace dazererkit {

KitError formatError()
{
    return {kJsonInitableDomain, 1, "Wrong format"};
}

KitResult<nlohmann::json> parseJsonText(std::string_view text)
{
    auto parsed = duzi::parseBoundedJson(text);
    if (!parsed) {
        // The reader's own message would quote the input: keep it out.
        return KitError{kJsonReaderDomain, 1, "The data is not valid JSON"};
    }
    return std::move(*parsed);
}

KitResult<JsonDict> parseJsonObject(std::string_view text)
{
    auto parsed = parseJsonText(text);
    if (!parsed) {
        return parsed.error();
    }
    if (!parsed->is_object()) {
        return formatError();
    }
    return std::move(parsed).value();
}

std::vector<uint8_t> compactJsonBytes(const nlohmann::json& value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace dazererkit
