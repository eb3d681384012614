#pragma once
// The round counter badge of a cell: a pill in the theme's badge colours
// (re-coloured at once on every theme change) showing a count; hidden at
// zero or below, "999+" from 1000 on. Its size fits the text plus 8 points
// on each side and 3 above and below; its ends are fully rounded. Main
// thread.

#include <QLabel>
#include <QMargins>
#include <optional>

#include "framework/Views/ThemeObservationStore.h"

namespace app {

class BadgeView : public QLabel, public framework::ThemeObservationStore {
    Q_OBJECT
public:
    static constexpr QMargins textInsets{8, 3, 8, 3};

    explicit BadgeView(QWidget* parent = nullptr);

    std::optional<int> count() const { return count_; }
    void setCount(std::optional<int> count);
    // Sets the text and resizes the badge to fit it.
    void setText(const QString& text);
    QSize sizeHint() const override;
    double cornerRadius() const { return std::min(width(), height()) / 2.0; }
    QColor backgroundColor() const { return backgroundColor_; }
    QColor textColor() const { return textColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> count_;
    QColor backgroundColor_;
    QColor textColor_;
};

}  // namespace app
