#pragma once
// The alternate application icons: the fixed catalogue, the primary icon,
// the lookup by name or title, which icons a user is offered, and the icon
// in use. (Pictures of the icons: IconImage.h.)

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/UserDefaults/PersistantIconInfo.h"
#include "framework/UserDefaults/PreferedIcon.h"

namespace framework {

class SharedDefaults;

struct IconInfo {
    // Name of the alternate icon and base name of its picture; none for the
    // primary icon.
    std::optional<std::string> iconName;
    std::string title;

    bool operator==(const IconInfo&) const = default;

    // The catalogue: every entry has a name; always the same order.
    static const std::vector<IconInfo>& allCases();
    // The product's own icon, and two of the editions' icons.
    static const IconInfo& velisto();
    static const IconInfo& editionIcon1();
    static const IconInfo& editionIcon2();
    // The primary icon: no name, the localized title "default_icon".
    static IconInfo defaultIcon();

    // The first catalogue entry (then the primary icon) whose name, else
    // whose title, equals `name` ignoring case.
    static std::optional<IconInfo> icon(std::string_view name);

    // The icons to offer for the server's offer, the icon currently set on
    // the application (none: the primary icon) and the user's stored choice
    // (the setting "appIcon"), sorted by title, each once.
    static std::vector<IconInfo> icons(const PersistantIconInfo& info,
                                       const std::optional<std::string>& alternateIconName);
    static std::vector<IconInfo> icons(const PersistantIconInfo& info,
                                       const std::optional<std::string>& alternateIconName,
                                       const PreferedIcon& appIcon);

    // The icon in use: the catalogue entry named exactly so, else the
    // primary icon.
    static IconInfo currentIcon(const std::optional<std::string>& alternateIconName);
};

// Values out of small XML texts (push payloads). The name is matched
// literally, letters in any case; the value must not span lines. The first
// match's value, or none.
std::optional<std::string> extractXMLTagContent(std::string_view tag, std::string_view text);
std::optional<std::string> extractXMLAttributeValue(std::string_view attribute, std::string_view text);

}  // namespace framework
