#pragma once
// A plain image of one colour (bars and buttons use it as a background).

#include <QColor>
#include <QImage>

namespace app {

// 1 x 1, ARGB32, filled with `color`; a null image when none can be made.
QImage imageWithColor(const QColor& color);

}  // namespace app
