/*
 * Converts colours between RGB and hue, saturation and brightness, and derives new colours from
 * existing ones. A Color holds a light and a dark variant; with and darker treat each on its own,
 * whereas the component getters look at the light one only. All channels and the hue use a scale
 * from 0 to 1.
 */
#include "framework/Theme/Color.h"

#include <algorithm>
#include <cmath>

namespace framework {

namespace {

struct Hsb {
    double hue, saturation, brightness;
};

// Hue is found from the strongest channel. For (0, 150, 136) out of 255, green leads and delta is
// 150, so the hue is (136 / 150 + 2) / 6, about 0.484, with saturation 1 and brightness 0.588.
// Greys keep hue 0 and saturation 0.
Hsb toHsb(const Rgba& c) {
    const double maxValue = std::max({c.red, c.green, c.blue});
    const double minValue = std::min({c.red, c.green, c.blue});
    const double delta = maxValue - minValue;
    double hue = 0;
    if (delta > 0) {
        if (maxValue == c.red)
            hue = std::fmod((c.green - c.blue) / delta, 6.0);
        else if (maxValue == c.green)
            hue = (c.blue - c.red) / delta + 2;
        else
            hue = (c.red - c.green) / delta + 4;
        hue /= 6;
        // When red leads and blue exceeds green the hue is negative: (1, 0, 0.5) gives -0.083,
        // which wraps to 0.917.
        if (hue < 0) hue += 1;
    }
    return {hue, maxValue > 0 ? delta / maxValue : 0, maxValue};
}

Rgba fromHsb(double hue, double saturation, double brightness, double alpha) {
    // Brings any hue into one turn, so 1.25 becomes 0.25 and -0.25 becomes 0.75.
    hue = hue - std::floor(hue);
    const double h = hue * 6;
    // A tiny negative hue can round to exactly 1 above, which makes h 6; the remainder sends it to
    // sector 0.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = brightness * (1 - saturation);
    const double q = brightness * (1 - saturation * f);
    const double t = brightness * (1 - saturation * (1 - f));
    switch (sector) {
        case 0: return {brightness, t, p, alpha};
        case 1: return {q, brightness, p, alpha};
        case 2: return {p, brightness, t, alpha};
        case 3: return {p, q, brightness, alpha};
        case 4: return {t, p, brightness, alpha};
        default: return {brightness, p, q, alpha};
    }
}

Rgba withComponents(const Rgba& c, std::optional<double> hue, std::optional<double> saturation,
                    std::optional<double> brightness, std::optional<double> alpha) {
    const Hsb own = toHsb(c);
    return fromHsb(hue.value_or(own.hue), saturation.value_or(own.saturation), brightness.value_or(own.brightness),
                   alpha.value_or(c.alpha));
}

Rgba darkened(const Rgba& c) {
    // Subtracts a fixed 0.4 and stops at 0, so (1, 0.5, 0.3) becomes (0.6, 0.1, 0) and the hue may
    // shift.
    auto down = [](double v) { return v - 0.4 > 0 ? v - 0.4 : 0.0; };
    return {down(c.red), down(c.green), down(c.blue), c.alpha};
}

}  // namespace

Color Color::hsb(double hue, double saturation, double brightness, double alpha) {
    const Rgba value = fromHsb(hue, saturation, brightness, alpha);
    return Color(value, value);
}

double Color::hue() const { return toHsb(light_).hue; }
double Color::saturation() const { return toHsb(light_).saturation; }
double Color::brightness() const { return toHsb(light_).brightness; }

Color Color::with(std::optional<double> hue, std::optional<double> saturation, std::optional<double> brightness,
                  std::optional<double> alpha) const {
    // A component left out keeps each variant's own value, while a given one applies to both. A
    // grey has saturation 0, so changing only its hue has no effect.
    return Color(withComponents(light_, hue, saturation, brightness, alpha),
                 withComponents(dark_, hue, saturation, brightness, alpha));
}

Color Color::darker() const { return Color(darkened(light_), darkened(dark_)); }

namespace SystemColors {

Color white() { return Color::rgb(1, 1, 1); }
Color black() { return Color::rgb(0, 0, 0); }
Color clear() { return Color::rgb(0, 0, 0, 0); }
Color red() { return Color::rgb(1, 0, 0); }
Color purple() { return Color::rgb(0.5, 0, 0.5); }
Color gray() { return Color::rgb(0.5, 0.5, 0.5); }
Color lightGray() { return Color::rgb(2.0 / 3, 2.0 / 3, 2.0 / 3); }
Color darkGray() { return Color::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3); }
Color darkText() { return Color::rgb(0, 0, 0); }
Color label() { return Color::dynamic(Color::rgb(0, 0, 0), Color::rgb(1, 1, 1)); }
Color systemGroupedBackground() {
    return Color::dynamic(Color::rgb255(242, 242, 247), Color::rgb(0, 0, 0));
}

}  // namespace SystemColors

}  // namespace framework
