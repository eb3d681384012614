#pragma once
// Pictures of the application icons, drawn from the pictures built into
// the framework: scaled to a size and clipped to rounded corners. Sizes and
// radii are in points; a bitmap has `scale` pixels per point.
//
// Part of the frameworkIconImage library (it draws with Qt's raster painter).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/Icons/IconInfo.h"

namespace framework {

struct IconSize {
    double width = 0;
    double height = 0;
};

// A bitmap of premultiplied ARGB pixels, rows from the top.
struct IconBitmap {
    int width = 0;   // pixels
    int height = 0;  // pixels
    double scale = 1;
    std::vector<std::uint32_t> pixels;

    IconSize size() const { return {width / scale, height / scale}; }
    std::uint32_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t alpha(int x, int y) const { return static_cast<std::uint8_t>(pixel(x, y) >> 24); }
};

// The built-in picture of that resource name (e.g. "AppIcon_RAW"), or none.
std::optional<IconBitmap> iconResource(std::string_view resourceName);

// The icon's picture ("<iconName>_RAW", "AppIcon_RAW" for the primary
// icon) drawn into a transparent bitmap of exactly `size` at `scale`, its
// corners rounded with a radius of a fifth and a half of the width. None
// when the picture is missing or no bitmap can be made.
std::optional<IconBitmap> image(const IconInfo& icon, IconSize size, double scale = 1.0);

// The picture clipped to a rectangle with round corners: the radius when
// it is above 0 and at most half the shorter side, else half the shorter
// side. None when no bitmap can be made.
std::optional<IconBitmap> withRoundedCorners(const IconBitmap& picture, std::optional<double> radius);

}  // namespace framework
