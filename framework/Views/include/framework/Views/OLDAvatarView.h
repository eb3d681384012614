#pragma once
// The ring avatar: a round picture or the initials inside a ring in the
// person's phone-presence colour, with gaps at 3 and 9 o'clock, and an
// optional chat-state badge at the top right. While the phone rings the
// picture gives way to four incoming-call frames a second; on the phone, to
// one call icon. Theme changes apply at once; presence values are shown
// from the main queue, in order. Main thread.

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "framework/Views/AvatarViewProtocol.h"
#include "framework/Views/BadgeImageView.h"
#include "platform/Cancellable.h"
#include "uikit/ImageView.h"

namespace framework {

class AvatarViewButton;

class OLDAvatarView : public QWidget, public AvatarViewProtocol {
    Q_OBJECT
public:
    explicit OLDAvatarView(bool showChatState, std::optional<double> lineWidth = std::nullopt);
    ~OLDAvatarView() override;

    AvatarDataSourceRef dataSource() const override;
    void setDataSource(AvatarDataSourceRef dataSource) override;
    std::function<void()> didSelectBlock() const override;
    void setDidSelectBlock(std::function<void()> block) override;
    std::optional<QColor> overrideBackgroundColor() const override;
    // Shown at the next adjustVisibility().
    void setOverrideBackgroundColor(std::optional<QColor> color) override;
    QWidget* widget() override { return this; }

    // Strokes both ring arcs in `color` until the next state or source change.
    void setColor(const QColor& color);
    void adjustVisibility();

    BadgeImageView* chatBadgeView() const { return chatBadgeView_; }

    // What the view shows, for layouts and tests.
    double lineWidth() const;
    double ringRadius() const;
    QRectF imageFrame() const;
    double imageCornerRadius() const;
    double buttonCornerRadius() const;
    QColor upperRingColor() const;
    QColor lowerRingColor() const;
    const QPainterPath& upperArc() const;
    const QPainterPath& lowerArc() const;
    QString title() const;
    QColor titleColor() const;
    const uikit::ImageView& imageView() const;
    QColor backgroundColor() const;

private:
    void observeStatePublisher(const AvatarDataSourceRef& dataSource);
    void clearChatBadge();

    platform::Cancellable stateCancellableToken_;
    QPointer<BadgeImageView> chatBadgeView_;
    bool showChatState_;
    AvatarViewButton* avatar_;
};

// The badge picture of a chat state (template), or none for `no`.
std::optional<uikit::Image> chatStateImage(AvatarStateInfo::ChatState state);

}  // namespace framework
