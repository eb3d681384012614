#pragma once
// The framework's colours and text styles as Qt values. A dynamic colour
// resolves by the application palette: dark when the window colour is
// darker than mid grey (Qt 6.4 has no colour-scheme API). Main thread.

#include <QColor>
#include <QFont>

#include "framework/Theme/Color.h"
#include "framework/Theme/Font.h"

namespace uikit {

bool isDarkAppearance();
QColor toQColor(const framework::Color& color);
QColor toQColor(const framework::Color& color, bool darkAppearance);
// `colour` when it shows (not fully transparent), else `fallback`.
QColor opaqueOr(const QColor& colour, const QColor& fallback);
// `text` when it can be read on `background`, else black or white,
// whichever stands out more.
QColor readableOn(const QColor& text, const QColor& background);
// The point size of a text style on the desktop type scale.
double pointSize(framework::TextStyle style);
QFont toQFont(const framework::Font& font);

}  // namespace uikit
