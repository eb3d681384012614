/*
 * Turns widgets, initials and stored image references into QImages and tints images. Initials are
 * drawn by a label that isn't shown and go through the same widget rendering as other views.
 */
#include "framework/Views/ImageHelpers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "uikit/ImageView.h"
#include "uikit/ThemeConversion.h"

namespace framework {

QImage maskWithColor(const QImage& image, const QColor& color) {
    if (image.isNull() || image.size().isEmpty()) return image;
    return uikit::tinted(image, color);
}

QImage toQImage(const ImageRef& image) {
    if (!image) return {};
    // An asset name takes precedence over bytes; a null reference or undecodable bytes give a null
    // image.
    if (!image->assetName.empty()) return ImageAsset{image->assetName}.image();
    return QImage::fromData(image->bytes.data(), static_cast<int>(image->bytes.size()));
}

std::optional<QImage> imageWithView(QWidget& view) {
    if (view.size().isEmpty()) return std::nullopt;
    const double scale = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1;
    // The canvas counts device pixels: a 50 by 50 view at scale 2 gets 100 by 100. With the ratio
    // set before render(), painting still happens in the view's own units.
    QImage image((QSizeF(view.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> fromInitials(const std::string& initials) {
    const ThemeRef theme = ThemeManager::shared().current();
    QLabel label;
    label.setGeometry(0, 0, 50, 50);
    label.setText(QString::fromStdString(initials));
    label.setAlignment(Qt::AlignCenter);
    label.setFont(uikit::toQFont(Font::preferred(TextStyle::callout)));
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, uikit::toQColor(theme->avatarTextColor()));
    palette.setColor(QPalette::Window, uikit::toQColor(theme->avatarTextBackroundColor()));
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    return imageWithView(label);
}

}  // namespace framework
