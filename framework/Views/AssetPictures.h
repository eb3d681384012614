#pragma once
// The framework's own pictures, drawn by code as black template glyphs on
// a transparent ground at the height the asset name ends with ("_44h" is
// 44 pixels). Only the names of the asset table have a picture.

#include <QImage>

#include <optional>
#include <string_view>

namespace framework::detail {

std::optional<QImage> drawAssetPicture(std::string_view name);
// The pixel height a name asks for; 44 when it names none.
int assetPictureHeight(std::string_view name);

}  // namespace framework::detail
