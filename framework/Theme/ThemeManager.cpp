/*
 * Keeps the themes the app can show, the one in use and the stored identifier that carries the
 * choice across launches. Construction matches that identifier against the list to set the current
 * theme; a later selection publishes the new theme and then stores its id. Lookup by key and the
 * list offered to the user work from the same themes.
 */
#include "framework/Theme/ThemeManager.h"

#include <algorithm>
#include <unordered_set>

#include "framework/L10n/UnicodeText.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

namespace {

// The stored identifier must equal a theme's id exactly at start-up; a name
// or another letter case gives the default.
ThemeRef startTheme(const std::optional<std::string>& stored, const std::vector<ThemeRef>& all,
                    const ThemeRef& buildTimeDefault) {
    if (!stored) return buildTimeDefault;
    for (const auto& theme : all)
        if (theme->id == *stored) return theme;
    return buildTimeDefault;
}

}  // namespace

ThemeManager& ThemeManager::shared() {
    // Never deleted, so the manager can still be used while the process exits.
    static auto* manager = new ThemeManager(SharedDefaults::shared().themeIdentifier, DavirazizuThemes::all(),
                                            DavirazizuThemes::buildTimeDefault());
    return *manager;
}

// The initialiser of current_ reads themeIdentifier_ and allThemes_, so both must be declared
// before it in the class.
ThemeManager::ThemeManager(CodableDefault<std::optional<std::string>> themeIdentifier, std::vector<ThemeRef> all,
                           ThemeRef buildTimeDefault)
    : themeIdentifier_(std::move(themeIdentifier)),
      allThemes_(std::move(all)),
      buildTimeDefault_(buildTimeDefault),
      current_(startTheme(themeIdentifier_.wrappedValue(), allThemes_, buildTimeDefault)) {}

ThemeRef ThemeManager::theme(std::string_view key) const {
    const std::string wanted = unicode::lowercased(key);
    // All ids are tried before any name, so an id match wins even over an earlier theme whose name
    // matches.
    for (const auto& theme : allThemes_)
        if (unicode::lowercased(theme->id) == wanted) return theme;
    for (const auto& theme : allThemes_)
        if (unicode::lowercased(theme->name) == wanted) return theme;
    return nullptr;
}

std::vector<ThemeRef> ThemeManager::themes(const PersistantThemeInfo& info) const {
    std::vector<ThemeRef> candidates;
    if (info.showAll) {
        candidates = allThemes_;
    } else {
        for (const auto& key : info.availableThemeIds)
            if (auto found = theme(key)) candidates.push_back(std::move(found));
    }
    // These two are offered even when the info leaves them out; duplicates and nulls are dropped
    // below.
    candidates.push_back(current());
    candidates.push_back(buildTimeDefault_);

    std::vector<ThemeRef> offered;
    std::unordered_set<std::string> seen;
    // The first candidate with an id is kept; its id is copied into the set before the candidate
    // is moved.
    for (auto& candidate : candidates)
        if (candidate && seen.insert(candidate->id).second) offered.push_back(std::move(candidate));
    // Composed names compared byte-wise: UTF-8 byte order is code-point
    // order, case-sensitive and free of locale rules.
    std::stable_sort(offered.begin(), offered.end(), [](const ThemeRef& a, const ThemeRef& b) {
        return unicode::canonicallyComposed(a->name) < unicode::canonicallyComposed(b->name);
    });
    return offered;
}

void ThemeManager::select(const ThemeRef& theme) {
    // Null changes neither the current theme nor the stored id.
    if (!theme) return;
    current_.send(theme);
    themeIdentifier_.setWrappedValue(theme->id);
}

}  // namespace framework
