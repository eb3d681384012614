#pragma once
// A label that draws a small square image beside its text, the image as
// high as the font's point size and 5 points from the text, on the left or
// the right, placed by the label's horizontal alignment. With an icon and
// no text the icon alone fills the shorter side, centred. Main thread.

#include <QImage>
#include <QLabel>
#include <QRectF>
#include <optional>

#include "uikit/ImageView.h"

namespace app {

class IconLabel : public QLabel {
    Q_OBJECT
public:
    enum class IconAlignment { left, right };
    struct Icon {
        QImage image;
        IconAlignment alignment = IconAlignment::left;
    };
    static constexpr double kSpacing = 5;

    explicit IconLabel(QWidget* parent = nullptr);

    const std::optional<Icon>& icon() const { return icon_; }
    void setIcon(std::optional<Icon> icon);
    void setText(const QString& text);
    uikit::ImageView* iconImageView() const { return iconImageView_; }

    // Where the icon and the text go in a label of `size` (the icon stays
    // where it was when none is given: no icon, or an alignment outside
    // left, right, centre and justified).
    struct Layout {
        std::optional<QRectF> icon;
        std::optional<QRectF> text;  // none: no text drawn
    };
    Layout layoutFor(QSizeF size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Icon> icon_;
    uikit::ImageView* iconImageView_;
};

}  // namespace app
