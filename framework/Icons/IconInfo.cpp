/*
 * Looks up app icons by name or title and assembles the list offered to the user. The default icon
 * is the entry without an icon name; it is not part of allCases() and is added where needed. The
 * offer is gathered from several sources that may overlap, then stripped of duplicates and sorted
 * by title. The shorter icons() overload supplies the stored preference.
 */
#include "framework/Icons/IconInfo.h"

#include <algorithm>

#include "framework/L10n/UnicodeText.h"
#include "../UserDefaults/FrameworkLog.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

IconInfo IconInfo::defaultIcon() { return IconInfo{std::nullopt, L10n::defaultIcon()}; }

std::optional<IconInfo> IconInfo::icon(std::string_view name) {
    const std::string key = unicode::lowercased(name);
    std::vector<IconInfo> candidates = allCases();
    candidates.push_back(defaultIcon());
    // Names are tried on all candidates before any title, so a name match wins over a title match.
    // The default icon's missing name counts as empty, so an empty `name` finds it.
    // "appiconaurora" matches by name, "aurora" by title.
    for (const auto& candidate : candidates)
        if (unicode::lowercased(candidate.iconName.value_or(std::string())) == key) return candidate;
    for (const auto& candidate : candidates)
        if (unicode::lowercased(candidate.title) == key) return candidate;
    return std::nullopt;
}

std::vector<IconInfo> IconInfo::icons(const PersistantIconInfo& info,
                                      const std::optional<std::string>& alternateIconName) {
    // Reads the stored icon choice, leaving the other overload free of shared state for that
    // input.
    return icons(info, alternateIconName, SharedDefaults::shared().appIcon.wrappedValue());
}

std::vector<IconInfo> IconInfo::icons(const PersistantIconInfo& info,
                                      const std::optional<std::string>& alternateIconName,
                                      const PreferedIcon& appIcon) {
    std::vector<IconInfo> offer;
    if (info.showAll) {
        offer = allCases();
    } else {
        // Names that match no icon are skipped silently.
        for (const auto& name : info.availableIconNames)
            if (auto found = icon(name)) offer.push_back(std::move(*found));
    }
    const auto& names = info.availableIconNames;
    // An empty name in the list requests the default icon. With `showAll` set this matters,
    // because allCases() does not contain it.
    if (std::find(names.begin(), names.end(), std::string()) != names.end()) offer.push_back(defaultIcon());
    // The user's present choice is always offered.
    if (auto chosen = icon(appIcon.iconName)) offer.push_back(std::move(*chosen));
    // The alternate icon passed in is offered even if the settings do not list it. The match is
    // exact, unlike in icon().
    if (alternateIconName) {
        for (const auto& entry : allCases()) {
            if (entry.iconName == alternateIconName) {
                offer.push_back(entry);
                break;
            }
        }
    }

    if (!info.showAll) {
        const bool containsDefault =
            std::any_of(offer.begin(), offer.end(), [](const IconInfo& i) { return !i.iconName; });
        // The default entry and the entry with this file name both stand for the primary icon, so
        // a restricted offer should not show the two together.
        const std::string defaultFile = Davirazizu::config().defaultAppIconFilename();
        const bool containsDefaultNamed =
            std::any_of(offer.begin(), offer.end(), [&](const IconInfo& i) { return i.iconName == defaultFile; });
        detail::frameworkLog().info(std::string("containsDefault: ") + (containsDefault ? "true" : "false") +
                                        " containsDefaultNamed: " + (containsDefaultNamed ? "true" : "false"),
                                    qvlogging::LogSource("icons(for:alternateIconName:)", "IconInfo", __LINE__));
        // The primary icon is then offered through the entry named like the
        // edition's default icon file only.
        if (containsDefault && containsDefaultNamed)
            offer.erase(std::remove_if(offer.begin(), offer.end(), [](const IconInfo& i) { return !i.iconName; }),
                        offer.end());
    }

    // The first of several equal entries is kept.
    std::vector<IconInfo> unique;
    for (auto& entry : offer)
        if (std::find(unique.begin(), unique.end(), entry) == unique.end()) unique.push_back(std::move(entry));
    // Titles are compared in composed form, so an accented letter sorts the same whether stored as
    // one code point or two. Equal titles keep their order in the offer.
    std::stable_sort(unique.begin(), unique.end(), [](const IconInfo& a, const IconInfo& b) {
        return unicode::canonicallyComposed(a.title) < unicode::canonicallyComposed(b.title);
    });
    return unique;
}

IconInfo IconInfo::currentIcon(const std::optional<std::string>& alternateIconName) {
    if (alternateIconName) {
        for (const auto& entry : allCases())
            if (entry.iconName == alternateIconName) return entry;
    }
    // Reached without an alternate name and also when the name is not in the catalogue.
    return defaultIcon();
}

}  // namespace framework
