/*
 * Supplies theme colours from the named catalogue, from edition data or from fixed values. Getters
 * that ask NamedColors follow later registrations, whereas VelistoTheme keeps the colours it found
 * when it was constructed.
 */
#include "framework/Theme/Theme.h"

#include "framework/Theme/BaseTheme.h"
#include "framework/Theme/NamedColors.h"
#include "framework/Theme/VelistoTheme.h"

namespace framework {

// Named colours are looked up on every read, so a catalogue registered
// later is seen.
Color Theme::cellBackgroundColor() const { return NamedColors::color("cellBackgroundColor", SystemColors::white()); }
// The catalogue name differs from the method name. An unregistered status colour comes out fully
// transparent, so a missing entry shows as nothing rather than as a wrong colour.
Color Theme::quorvinGreen() const { return NamedColors::color("StatusGreen", SystemColors::clear()); }
Color Theme::quorvinRed() const { return NamedColors::color("StatusRed", SystemColors::clear()); }
Color Theme::quorvinYellow() const { return NamedColors::color("StatusYellow", SystemColors::clear()); }
Color Theme::quorvinOrange() const { return NamedColors::color("StatusOrange", SystemColors::clear()); }

Color BaseTheme::darkNavigationBarColor() const {
    return NamedColors::color("cellBackgroundColor", SystemColors::white());
}
Color BaseTheme::textInputTextFieldColor() const {
    return NamedColors::color("cellBackgroundColor", SystemColors::white());
}
Color BaseTheme::avatarTextBackroundColor() const {
    return NamedColors::color("cellBackgroundColor", SystemColors::white());
}

// The base is initialised before data_, so the id, name and brand colour are read before data is
// moved from.
EditionTheme::EditionTheme(EditionThemeData data)
    : BaseTheme(data.id, data.name, data.brandColor), data_(std::move(data)) {}

Color EditionTheme::defaultBackgroundColor() const {
    // The qualified call reaches the base version instead of calling this override again. value_or
    // evaluates its argument first, so the base getter runs even when the edition has its own
    // colour.
    return data_.defaultBackgroundColor.value_or(BaseTheme::defaultBackgroundColor());
}
Color EditionTheme::keyPadButtonColor() const {
    return data_.keyPadButtonColor.value_or(BaseTheme::keyPadButtonColor());
}
Color EditionTheme::keyPadBackgroundColor() const {
    return data_.keyPadBackgroundColor.value_or(BaseTheme::keyPadBackgroundColor());
}
Color EditionTheme::callButtonBackgroundColor() const {
    return data_.callButtonBackgroundColor.value_or(BaseTheme::callButtonBackgroundColor());
}

// The catalogue colours are looked up once, here. Names not registered by now stay clear in this
// object, even if they are added later.
VelistoTheme::VelistoTheme(std::string id)
    : Theme(std::move(id), "Velisto Blue"),
      defaultTintColor_(Color::rgb255(18, 110, 177)),
      darkNavigationBarColor_(NamedColors::color("VelistoNavigationBarColor", SystemColors::clear())),
      macCallViewBackground_(NamedColors::color("VelistoNavigationBarColor", SystemColors::clear())),
      defaultBackgroundColor_(NamedColors::color("VelistoThemeViewBackgroundColor", SystemColors::clear())),
      defaultBackgroundTextColor_(SystemColors::white()),
      keyPadButtonAlternativeColor_(Color::rgb255(51, 80, 112)),
      darkNavigationBarColorContrast_(SystemColors::white()),
      quorvinGray_(SystemColors::gray()),
      quorvinLightGray_(SystemColors::lightGray()) {}

}  // namespace framework
