#pragma once
// Small image utilities: tinting, initials pictures and rendering a widget.
// fromInitials and imageWithView make or render widgets: main thread.

#include <QColor>
#include <QImage>

#include <optional>
#include <string>

#include "framework/Avatar/AvatarDataSource.h"

class QWidget;

namespace framework {

// Every visible pixel takes `color`, alpha kept; same size and scale. An
// empty image comes back unchanged.
QImage maskWithColor(const QImage& image, const QColor& color);
// A 50 × 50 square of the current theme's avatar background with the
// initials centred in its avatar text colour (callout font).
std::optional<QImage> fromInitials(const std::string& initials);
// The widget drawn into an image of its size at the screen's scale;
// nothing for an empty widget.
std::optional<QImage> imageWithView(QWidget& view);
// The picture an image reference stands for: the named asset, else the
// decoded bytes; a null image for none or bytes that are no picture.
QImage toQImage(const ImageRef& image);

}  // namespace framework
