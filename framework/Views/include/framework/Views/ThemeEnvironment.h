#pragma once
// The theme as a value a widget subtree reads from its environment.
// Without a ThemeModifier above, a widget gets ThemeKey's default: the
// theme current at the first read in the process, never refreshed. A
// container that follows the manager re-applies ThemeModifier with each new
// theme. Also the two font traits and the navigation bar colour modifier.
// Main thread (the default's first read is guarded).

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

#include "framework/Theme/Theme.h"

namespace framework {

struct ThemeKey {
    ThemeKey() = delete;
    static ThemeRef defaultValue();
    static void setDefaultValue(ThemeRef theme);
};

// The theme `widget` sees: the nearest ThemeModifier's, else the default.
ThemeRef environmentTheme(const QWidget* widget);

struct ThemeModifier {
    ThemeRef theme;
    // Sets the theme for `content` and everything below it; nothing else.
    QWidget* body(QWidget* content) const;
};

// The font with only the bold (or italic) trait, same point size.
QFont bold(const QFont& font);
QFont italic(const QFont& font);

// Sets the shared navigation bar appearance (opaque, the background colour
// or none, titles and bar-button titles in `titleColor`, else white) when
// made; body() lays a strip of the background colour over the top safe
// area (0 high on the desktop) above the content.
class NavigationBarModifier {
public:
    NavigationBarModifier(std::optional<QColor> backgroundColor, std::optional<QColor> titleColor);
    QWidget* body(QWidget* content) const;

private:
    std::optional<QColor> backgroundColor_;
    std::optional<QColor> titleColor_;
};

QWidget* navigationBarColor(QWidget* content, std::optional<QColor> backgroundColor, std::optional<QColor> titleColor);

}  // namespace framework
