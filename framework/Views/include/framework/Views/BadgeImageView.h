#pragma once
// A small round icon pinned to a corner of another view, partly outside
// it. Qt clips children, so a badge is a sibling of its target, laid over
// it and following its moves and size; its frame is kept in the target's
// coordinates. The background follows the current theme at `color`; the
// icon is drawn in the tint colour when it is a template image. Main thread.

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "framework/Theme/Theme.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ThemeObservationStore.h"
#include "uikit/ImageView.h"

namespace framework {

// Top, leading, bottom, trailing (points).
struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
};

class BadgeImageView : public QWidget, public ThemeObservationStore {
    Q_OBJECT
public:
    enum class Position { topLeft, topRight, bottomLeft, bottomRight };

    BadgeImageView(double padding, ThemeColorKey color, std::optional<QImage> image, const QColor& iconTintColor);
    BadgeImageView(double padding, ThemeColorKey color, const ImageAsset& asset, const QColor& iconTintColor);
    ~BadgeImageView() override;

    uikit::ImageView* imageView() const { return imageView_; }
    // The icon as set; no change of rendering mode.
    const uikit::Image& image() const { return imageView_->image(); }
    void setImage(uikit::Image image) { imageView_->setImage(std::move(image)); }
    bool hasIcon() const { return imageView_->hasImage(); }

    QColor backgroundColor() const { return backgroundColor_; }
    // Lasts until the next theme change.
    void setBackgroundColor(const QColor& color);
    QColor tintColor() const { return tintColor_; }
    // Half the width, on every layout.
    double cornerRadius() const { return width() * 0.5; }

    // Attaches to `superView` at `position`, `size` square, moved outwards by
    // the insets of the two edges used. Returns the badge.
    BadgeImageView* add(QWidget* superView, Position position, double size, EdgeInsets insets);
    BadgeImageView* add(QWidget* superView, Position position, double size, double inset);
    // Hides the badge until set false again, also while its target is
    // shown (a badge otherwise follows its target's visibility).
    void setBadgeHidden(bool hidden);
    bool isBadgeHidden() const { return badgeHidden_; }
    // The frame in the target's coordinates (the superview's, for Qt a sibling).
    QRectF frameInTarget() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    uikit::ImageView* imageView_;
    QColor backgroundColor_;
    QColor tintColor_;
    QPointer<QWidget> target_;
    Position position_ = Position::topLeft;
    double size_ = 0;
    EdgeInsets insets_;
    bool badgeHidden_ = false;
};

// The ready-made badges; each returns the new badge.
BadgeImageView* addStatusLockedIcon(QWidget* view, double edgeLength);
BadgeImageView* addChatStatusIcon(QWidget* view, double edgeLength);
BadgeImageView* addDNDStatusIcon(QWidget* view, double edgeLength);
BadgeImageView* addAlertWarningIcon(QWidget* view, double edgeLength);

// Adds `subview` to `view` and keeps it filling `view` minus the insets
// (top, left, bottom, right); negative insets let it overhang.
void addFullsceen(QWidget* view, QWidget* subview, QMarginsF insets);

}  // namespace framework
