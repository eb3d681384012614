#pragma once
// The stored part shared by the built-in edition themes and what they
// answer with system colours. Every computed value is made anew on each
// read. SimpleTheme is the plain theme of this shape; EditionTheme adds the
// few colours one edition replaces.

#include <optional>
#include <string>

#include "framework/Theme/Theme.h"

namespace framework {

class BaseTheme : public Theme {
public:
    Color defaultTintColor() const override { return defaultTintColor_; }
    StatusBarStyle statusBarSytle() const override { return StatusBarStyle::defaultStyle; }
    double defaultSpacing() const override { return 10; }
    Color defaultBackgroundColor() const override { return SystemColors::systemGroupedBackground(); }
    Color defaultBackgroundTextColor() const override { return SystemColors::label(); }
    Color keyPadButtonColor() const override { return defaultTintColor(); }
    Color keyPadButtonAlternativeColor() const override { return defaultTintColor().with(std::nullopt, 0.5); }
    Color keyPadButtonTextColor() const override { return SystemColors::white(); }
    Color darkNavigationBarColor() const override;
    Color macCallViewBackground() const override { return macCallViewBackground_; }
    Color macCallViewTextColor() const override { return macCallViewTextColor_; }
    Color darkNavigationBarColorContrast() const override { return defaultTintColor(); }
    Color tabBarTintColor() const override { return defaultTintColor(); }
    Color voicePlayerColor() const override { return defaultTintColor(); }
    Color attachmentButtonBackgroundColor() const override { return SystemColors::systemGroupedBackground(); }
    Color attachmentButtonTintColor() const override { return SystemColors::label(); }
    Color textInputTextFieldColor() const override;
    Color textInputTextFieldTextColor() const override { return SystemColors::label(); }
    Color quorvinGray() const override { return quorvinGray_; }
    Color quorvinLightGray() const override { return quorvinLightGray_; }
    Color infoTextColor() const override { return SystemColors::label(); }
    BarStyle barstyle() const override { return BarStyle::defaultStyle; }
    Color avatarTextBackroundColor() const override;
    Color avatarTextColor() const override { return SystemColors::label(); }
    Color plainTextColor() const override { return SystemColors::label(); }

protected:
    BaseTheme(std::string id, std::string name, Color tint)
        : Theme(std::move(id), std::move(name)), defaultTintColor_(tint) {}

private:
    Color defaultTintColor_;
    Color macCallViewBackground_ = SystemColors::systemGroupedBackground();
    Color macCallViewTextColor_ = SystemColors::darkText();
    Color quorvinGray_ = SystemColors::gray();
    Color quorvinLightGray_ = SystemColors::lightGray();
};

// The plain BaseTheme theme; no built-in theme is one.
class SimpleTheme final : public BaseTheme {
public:
    SimpleTheme(std::string id, std::string name, Color tint) : BaseTheme(std::move(id), std::move(name), tint) {}
};

// What an edition's build data gives: id, display name, brand colour and
// the few colours an edition may answer itself (plain or dynamic).
struct EditionThemeData {
    std::string id;
    std::string name;
    Color brandColor;
    std::optional<Color> defaultBackgroundColor;
    std::optional<Color> keyPadButtonColor;
    std::optional<Color> keyPadBackgroundColor;
    std::optional<Color> callButtonBackgroundColor;
};

class EditionTheme final : public BaseTheme {
public:
    explicit EditionTheme(EditionThemeData data);
    Color defaultBackgroundColor() const override;
    Color keyPadButtonColor() const override;
    Color keyPadBackgroundColor() const override;
    Color callButtonBackgroundColor() const override;

private:
    EditionThemeData data_;
};

}  // namespace framework
