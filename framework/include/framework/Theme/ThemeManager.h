#pragma once
// Which theme is current: chosen at creation from the stored identifier,
// published to every subscriber, changed by select(theme:), which also
// stores the theme's id in the setting "themeIdentifier".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Theme/Theme.h"
#include "framework/UserDefaults/CodableDefault.h"
#include "framework/UserDefaults/PersistantThemeInfo.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace framework {

class ThemeManager {
public:
    // The process's manager over the shared settings; made once on first use.
    static ThemeManager& shared();

    // A manager over another stored identifier (tests, tools). `all` must
    // hold `buildTimeDefault`.
    ThemeManager(CodableDefault<std::optional<std::string>> themeIdentifier, std::vector<ThemeRef> all,
                 ThemeRef buildTimeDefault);
    ThemeManager(const ThemeManager&) = delete;
    ThemeManager& operator=(const ThemeManager&) = delete;

    const std::vector<ThemeRef>& allThemes() const { return allThemes_; }

    // The theme in force, and its publisher: the current one at once, then
    // every selected theme on the selecting thread.
    ThemeRef current() const { return current_.value(); }
    platform::Publisher<ThemeRef> currentPublisher() const { return current_.publisher(); }

    // The theme whose id equals the key ignoring case, else the first whose
    // name does; none when nothing matches.
    ThemeRef theme(std::string_view key) const;

    // The themes to offer for a choice record: the allowed ones (all, or
    // those its ids or names find), the current and the default theme, one
    // per id, sorted by name (plain code-point order). Never empty; any thread.
    std::vector<ThemeRef> themes(const PersistantThemeInfo& info) const;

    // Makes the theme current (subscribers hear of it before this returns)
    // and stores its id. Called on the main thread.
    void select(const ThemeRef& theme);

private:
    CodableDefault<std::optional<std::string>> themeIdentifier_;
    std::vector<ThemeRef> allThemes_;
    ThemeRef buildTimeDefault_;
    platform::CurrentValueSubject<ThemeRef> current_;
};

}  // namespace framework
