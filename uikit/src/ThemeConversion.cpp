/*
 * Turns the framework's colours and fonts into Qt ones and picks colours that can be seen against
 * a background. A dynamic colour is resolved by the current appearance, which counts as dark when
 * the application palette's window colour has a lightness below one half.
 */
#include "uikit/ThemeConversion.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace uikit {

bool isDarkAppearance() {
    if (!QGuiApplication::instance()) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor toQColor(const framework::Color& color, bool darkAppearance) {
    const auto& c = color.resolved(darkAppearance);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QColor toQColor(const framework::Color& color) {
    // The palette is consulted only for a dynamic colour; others resolve as light.
    return toQColor(color, color.isDynamic() && isDarkAppearance());
}

QColor opaqueOr(const QColor& colour, const QColor& fallback) {
    // A fully transparent colour counts as not set.
    return colour.isValid() && colour.alpha() > 0 ? colour : fallback;
}

QColor readableOn(const QColor& text, const QColor& background) {
    // Lightness apart by less than a third reads badly.
    if (text.isValid() && text.alpha() > 0 && std::abs(text.lightnessF() - background.lightnessF()) >= 0.33) return text;
    // Text of lightness 0.5 on a background of 0.3 is only 0.2 apart, so it becomes white; on 0.9
    // it is 0.4 apart and stays.
    return background.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

double pointSize(framework::TextStyle style) {
    using S = framework::TextStyle;
    switch (style) {
        case S::largeTitle: return 26;
        case S::title1: return 22;
        case S::title2: return 17;
        case S::title3: return 15;
        case S::headline: return 13;
        case S::body: return 13;
        case S::callout: return 12;
        case S::subheadline: return 11;
        case S::footnote: return 10;
        case S::caption1: return 10;
        case S::caption2: return 10;
    }
    // Reached only by a value outside the enum, which gets the body size.
    return 13;
}

QFont toQFont(const framework::Font& font) {
    QFont result = QGuiApplication::instance() ? QGuiApplication::font() : QFont();
    result.setPointSizeF(pointSize(font.style));
    // Headline and body have the same size, so bold is what sets a headline apart.
    result.setBold(font.bold || font.style == framework::TextStyle::headline);
    result.setItalic(font.italic);
    return result;
}

}  // namespace uikit
