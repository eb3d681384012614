#pragma once
// The appearance model: every screen and view takes its look from the
// current theme. A theme is a shared, immutable object.
//
// `id` (the key a theme is chosen and stored by) and `name` (its display
// name) are fixed at creation. The 53 other members are getters in a fixed
// order; the 19 pure ones must be supplied by every theme, the others have
// defaults that read other members through the theme's own implementation
// at call time, so a theme that supplies a member changes every default
// that names it. Members may be read from any thread.

#include <memory>
#include <string>

#include "framework/Theme/Color.h"
#include "framework/Theme/Font.h"

namespace framework {

enum class StatusBarStyle { defaultStyle = 0, lightContent = 1 };
enum class BarStyle { defaultStyle = 0, black = 1 };

class Theme {
public:
    virtual ~Theme() = default;
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;

    const std::string id;
    const std::string name;

    virtual Color defaultTintColor() const = 0;
    virtual StatusBarStyle statusBarSytle() const { return StatusBarStyle::lightContent; }
    virtual double defaultSpacing() const = 0;
    virtual double preferedCornerRadius() const { return 15; }
    virtual Color defaultBackgroundColor() const = 0;
    virtual Color kurzwahlHeaderColor() const { return defaultBackgroundColor(); }
    virtual Color defaultBackgroundTextColor() const = 0;
    virtual Color keyPadButtonColor() const = 0;
    virtual Color keyPadButtonAlternativeColor() const = 0;
    virtual Color keyPadButtonTextColor() const = 0;
    virtual Color keyPadBackgroundColor() const { return defaultBackgroundColor(); }
    virtual Color keyPadLabelBackgroundColor() const { return keyPadButtonAlternativeColor(); }
    virtual Color keyPadLabelTextColor() const { return keyPadButtonTextColor(); }
    virtual Color darkNavigationBarColor() const = 0;
    virtual Color viewSeperatorColor() const { return darkNavigationBarColor(); }
    virtual Color macCallViewBackground() const = 0;
    virtual Color macCallViewTextColor() const = 0;
    virtual Color darkNavigationBarColorContrast() const = 0;
    virtual Color tabBarTintColor() const = 0;
    virtual Color voicePlayerColor() const = 0;
    virtual Color backgroundConstrastContrastColor() const { return defaultBackgroundColor(); }
    virtual Color cellBackgroundColor() const;
    virtual Color cellTextColor() const { return SystemColors::label(); }
    virtual Color cellItemColor() const { return cellTextColor(); }
    virtual Color cellHintColor() const { return quorvinLightGray(); }
    virtual Color attachmentButtonBackgroundColor() const = 0;
    virtual Color attachmentButtonTintColor() const = 0;
    virtual Color textInputTextFieldColor() const { return SystemColors::white(); }
    virtual Color textInputTextFieldTextColor() const { return SystemColors::black(); }
    virtual Color quorvinGreen() const;
    virtual Color quorvinRed() const;
    // The status colours of bubble texts: the named colour "StatusRed" (clear
    // when missing) and the platform's label colour.
    virtual Color statusRedColor() const { return quorvinRed(); }
    virtual Color primaryTextColor() const { return SystemColors::label(); }
    virtual Color messageTextColor() const { return SystemColors::label(); }
    virtual Color errorTextColor() const { return SystemColors::red(); }
    virtual Color quorvinYellow() const;
    virtual Color quorvinOrange() const;
    virtual Color quorvinGray() const = 0;
    virtual Color quorvinLightGray() const = 0;
    virtual Color infoTextColor() const = 0;
    virtual Font bubbleItemDefaultFont() const { return Font::preferred(TextStyle::body); }
    virtual Font messageFont() const { return Font::preferred(TextStyle::body); }
    virtual BarStyle barstyle() const { return BarStyle::black; }
    virtual Color avatarTextBackroundColor() const { return darkNavigationBarColor(); }
    virtual Color avatarTextColor() const { return darkNavigationBarColorContrast(); }
    virtual Color alertIconColor() const { return SystemColors::white(); }
    virtual Color plainTextColor() const = 0;
    virtual Color callButtonBackgroundColor() const { return quorvinGreen(); }
    virtual Color callButtonIconColor() const { return SystemColors::white(); }
    virtual Color callScreenIconTextColorActive() const { return SystemColors::white(); }
    virtual Color callScreenIconBackgroundColorActive() const { return defaultTintColor(); }
    virtual Color callScreenIconTextColorInActive() const { return SystemColors::black(); }
    virtual Color callScreenIconBackgroundInColorActive() const { return SystemColors::clear(); }
    virtual Color red() const { return SystemColors::red(); }
    virtual Color white() const { return SystemColors::white(); }
    virtual Color clear() const { return SystemColors::clear(); }
    // The light grey, not quorvinGray.
    virtual Color gray() const { return quorvinLightGray(); }
    virtual Color purple() const { return SystemColors::purple(); }

    // Values derived the same way on every theme; no theme replaces them.
    Color badgeBackgroundColor() const { return quorvinRed(); }
    Color badgeTextColor() const { return SystemColors::white(); }
    Color callScreenDTMFButtonColor() const { return SystemColors::white(); }
    Color callScreenDTMFBackgroundColor() const { return SystemColors::darkGray(); }
    Color callScreenDTMFCancelColor() const { return SystemColors::black(); }
    Color callScreenNameAndDurationColor() const { return SystemColors::black(); }
    Color impressumViewBackgroundColor() const { return SystemColors::white(); }
    Color kurzwahlHeaderContrastColor() const { return defaultBackgroundTextColor(); }
    Color textInputTextFieldTextPlaceholderColor() const { return SystemColors::lightGray(); }
    Font callItemFont() const { return Font::preferred(TextStyle::subheadline); }
    Font errorMessageFont() const { return callItemFont(); }

protected:
    Theme(std::string themeId, std::string themeName) : id(std::move(themeId)), name(std::move(themeName)) {}
};

using ThemeRef = std::shared_ptr<const Theme>;

// A getter of a theme colour, the way views name what they follow
// (for example `&Theme::gray`).
using ThemeColorKey = Color (Theme::*)() const;

}  // namespace framework
