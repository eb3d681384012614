#pragma once
// Draws a VessaAvatarModel in the widget's rectangle (W × H), back to front:
// the phone-state shape (the inscribed circle, a capsule when wider than
// tall, with the state's corner squared, in the state's colour); a white
// disc of diameter max(1, H - 4) at the right-hand end, 2 px in from the
// right, top and bottom, showing the picture (aspect fill) or the initials
// ("#" when there are none) in a 9 pt font; and up to three flags of side
// H / 3: do-not-disturb top left, chat state top right, redirection (round)
// bottom left of the right-hand H × H square. Redraws on every change the
// model announces; a click calls the model's didSelectBlock. The flag images
// are compiled into the library. Main thread.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "VessaAvatar/VessaAvatarModel.h"

namespace vessaavatar {

// The phone-state shape: the inscribed circle or capsule with some corners
// squared.
struct VessaAvatarFlag {
    enum class FlagPosition { topLeft, topRight, bottomLeft, bottomRight };
    std::vector<FlagPosition> flagPositions;
    QPainterPath path(const QSizeF& size) const;
};

struct PhoneStateStyle {
    QColor color;
    std::vector<VessaAvatarFlag::FlagPosition> squaredCorner;
};
PhoneStateStyle styleOf(VessaPhoneState state);

// The named flag image of the module's resources ("status_icon_dnd", ...);
// a null image for a name it does not hold.
QImage flagImage(const std::string& name);

class VessaAvatarView : public QWidget {
    Q_OBJECT
public:
    explicit VessaAvatarView(std::shared_ptr<VessaAvatarModel> model, QWidget* parent = nullptr);
    const std::shared_ptr<VessaAvatarModel>& model() const { return model_; }
    static constexpr double avatarPadding = 2.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<VessaAvatarModel> model_;
    platform::Cancellable observation_;
    bool pressed_ = false;
};

}  // namespace vessaavatar
