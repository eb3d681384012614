#pragma once
// A colour as the framework sees it, free of any UI toolkit: red, green,
// blue and alpha in 0...1, with an optional second value for a dark
// appearance (a "dynamic" colour; the Qt side picks the variant by the
// application palette). A plain colour has the same value in both.

#include <optional>

namespace framework {

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Rgba&) const = default;
};

class Color {
public:
    constexpr Color() = default;
    constexpr Color(Rgba light, Rgba dark) : light_(light), dark_(dark) {}
    static constexpr Color rgb(double r, double g, double b, double a = 1) {
        return Color(Rgba{r, g, b, a}, Rgba{r, g, b, a});
    }
    // Components in 0...255 with alpha 1.
    static constexpr Color rgb255(int r, int g, int b) { return rgb(r / 255.0, g / 255.0, b / 255.0); }
    static Color hsb(double hue, double saturation, double brightness, double alpha = 1);
    // The second colour for a dark appearance, the first otherwise.
    static constexpr Color dynamic(const Color& light, const Color& dark) { return Color(light.light_, dark.dark_); }

    const Rgba& light() const { return light_; }
    const Rgba& dark() const { return dark_; }
    const Rgba& resolved(bool darkAppearance) const { return darkAppearance ? dark_ : light_; }
    bool isDynamic() const { return !(light_ == dark_); }

    double red() const { return light_.red; }
    double green() const { return light_.green; }
    double blue() const { return light_.blue; }
    double alpha() const { return light_.alpha; }
    // Hue, saturation and brightness (HSB/HSV), each in 0...1, of the light value.
    double hue() const;
    double saturation() const;
    double brightness() const;

    // The colour with the given hue, saturation, brightness and alpha; an
    // absent argument keeps the colour's own component. Both variants change.
    Color with(std::optional<double> hue = std::nullopt, std::optional<double> saturation = std::nullopt,
               std::optional<double> brightness = std::nullopt, std::optional<double> alpha = std::nullopt) const;
    // 0.4 less red, green and blue (not below 0), alpha kept.
    Color darker() const;

    bool operator==(const Color&) const = default;

private:
    Rgba light_{};
    Rgba dark_{};
};

// The colours the platform would name. Label-like colours are dynamic:
// dark text on a light appearance and light text on a dark one.
namespace SystemColors {
Color white();
Color black();
Color clear();
Color red();
Color purple();
Color gray();
Color lightGray();
Color darkGray();
Color darkText();
Color label();
Color systemGroupedBackground();
}  // namespace SystemColors

}  // namespace framework
