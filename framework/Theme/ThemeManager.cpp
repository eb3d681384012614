#include "framework/Theme/ThemeManager.h"

#include "../L10n/UnicodeText.h"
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
    static auto* manager = new ThemeManager(SharedDefaults::shared().themeIdentifier, DavirazizuThemes::all(),
                                            DavirazizuThemes::buildTimeDefault());
    return *manager;
}

ThemeManager::ThemeManager(CodableDefault<std::optional<std::string>> themeIdentifier, std::vector<ThemeRef> all,
                           ThemeRef buildTimeDefault)
    : themeIdentifier_(std::move(themeIdentifier)),
      allThemes_(std::move(all)),
      current_(startTheme(themeIdentifier_.wrappedValue(), allThemes_, buildTimeDefault)) {}

ThemeRef ThemeManager::theme(std::string_view key) const {
    const std::string wanted = detail::lowercased(key);
    for (const auto& theme : allThemes_)
        if (detail::lowercased(theme->id) == wanted) return theme;
    for (const auto& theme : allThemes_)
        if (detail::lowercased(theme->name) == wanted) return theme;
    return nullptr;
}

void ThemeManager::select(const ThemeRef& theme) {
    if (!theme) return;
    current_.send(theme);
    themeIdentifier_.setWrappedValue(theme->id);
}

}  // namespace framework
