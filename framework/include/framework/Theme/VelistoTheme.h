#pragma once
// The product's own theme "Velisto Blue": bars in the catalogue colour
// "VelistoNavigationBarColor" with white items and a blue tint. It supplies
// 22 members itself and takes the interface defaults for the rest (light
// status bar, black bar style among them). The two named colours are looked
// up once, at creation; missing ones give the clear colour.

#include <string>

#include "framework/Theme/Theme.h"

namespace framework {

class VelistoTheme final : public Theme {
public:
    explicit VelistoTheme(std::string id);

    Color defaultTintColor() const override { return defaultTintColor_; }
    double defaultSpacing() const override { return 10.0; }
    Color defaultBackgroundColor() const override { return defaultBackgroundColor_; }
    Color defaultBackgroundTextColor() const override { return defaultBackgroundTextColor_; }
    Color keyPadButtonColor() const override { return darkNavigationBarColor_; }
    Color keyPadButtonAlternativeColor() const override { return keyPadButtonAlternativeColor_; }
    Color keyPadButtonTextColor() const override { return SystemColors::white(); }
    Color darkNavigationBarColor() const override { return darkNavigationBarColor_; }
    Color macCallViewBackground() const override { return macCallViewBackground_; }
    Color macCallViewTextColor() const override { return SystemColors::white(); }
    Color darkNavigationBarColorContrast() const override { return darkNavigationBarColorContrast_; }
    Color tabBarTintColor() const override { return darkNavigationBarColorContrast_; }
    Color voicePlayerColor() const override { return darkNavigationBarColor_; }
    Color backgroundConstrastContrastColor() const override { return SystemColors::white(); }
    Color attachmentButtonBackgroundColor() const override { return darkNavigationBarColor_; }
    Color attachmentButtonTintColor() const override { return darkNavigationBarColorContrast_; }
    Color quorvinGray() const override { return quorvinGray_; }
    Color quorvinLightGray() const override { return quorvinLightGray_; }
    Color infoTextColor() const override { return SystemColors::label(); }
    Color plainTextColor() const override { return SystemColors::label(); }

private:
    Color defaultTintColor_;
    Color darkNavigationBarColor_;
    Color macCallViewBackground_;
    Color defaultBackgroundColor_;
    Color defaultBackgroundTextColor_;
    Color keyPadButtonAlternativeColor_;
    Color darkNavigationBarColorContrast_;
    Color quorvinGray_;
    Color quorvinLightGray_;
};

}  // namespace framework
