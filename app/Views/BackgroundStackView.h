#pragma once
// A stack of widgets (a box layout) that paints its background colour
// itself, below its children: no colour paints nothing. A new colour shows
// at the next paint; the painted rectangle follows the view's size. Main
// thread.

#include <QBoxLayout>
#include <QColor>
#include <QWidget>
#include <optional>

namespace app {

class BackgroundStackView : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundStackView(QBoxLayout::Direction direction = QBoxLayout::TopToBottom, QWidget* parent = nullptr);
    std::optional<QColor> backgroundColor() const { return color_; }
    void setBackgroundColor(std::optional<QColor> color);
    QBoxLayout* stack() const { return stack_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBoxLayout* stack_;
    std::optional<QColor> color_;
};

}  // namespace app
