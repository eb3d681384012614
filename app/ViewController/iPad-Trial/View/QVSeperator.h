#pragma once
// A one-line separator: a fixed colour for good, or the theme's separator
// colour, following every theme change. Main thread.

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <optional>

#include "platform/Cancellable.h"

namespace app {

class QVSeperator : public QWidget {
    Q_OBJECT
public:
    explicit QVSeperator(std::optional<QColor> color, QWidget* parent = nullptr);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setColor(const QColor& color);
    QColor color_;
    platform::Cancellable token;
};

// Places a separator `width` pixels wide along the left or right edge of
// `view`, over its height less the top and bottom insets; it follows the
// view's size. The view owns it.
QVSeperator* addSeparator(QWidget* view, bool onRightSide, std::optional<QColor> color, int width,
                          QMargins insets = {});

}  // namespace app
