/*
 * Paints a strip in one colour and keeps it pinned to an edge of a host view. The host's resize
 * and child events pass through a filter object that recomputes the strip's geometry, while theme
 * changes only swap the colour and repaint.
 */
#include "app/ViewController/iPad-Trial/View/QVSeperator.h"
#include "app/Views/WidgetLifetime.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

QVSeperator::QVSeperator(std::optional<QColor> color, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (color) {
        color_ = *color;
        // A fixed colour never subscribes, so no theme change can overwrite it.
        return;
    }
    token = framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](QVSeperator& line, const framework::ThemeRef& theme) {
            // A null theme leaves the last colour in place.
            if (theme) line.setColor(uikit::toQColor(theme->viewSeperatorColor()));
        }));
}

void QVSeperator::setColor(const QColor& color) {
    color_ = color;
    update();
}

void QVSeperator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}

namespace {

// Keeps a separator on its edge of the view it lines.
class SeparatorPlacer : public QObject {
public:
    SeparatorPlacer(QVSeperator* line, bool right, int width, QMargins insets)
        : QObject(line), line_(line), right_(right), width_(width), insets_(insets) {}
    void place(const QWidget* view) {
        const int height = std::max(0, view->height() - insets_.top() - insets_.bottom());
        // A 200 pixel wide view, right inset 4 and width 1 give x = 195; on the left, the right
        // inset is ignored.
        const int x = right_ ? view->width() - insets_.right() - width_ : insets_.left();
        line_->setGeometry(x, insets_.top(), width_, height);
        line_->raise();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new child stacks above its siblings, so the line must be raised again.
        if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)
            place(static_cast<QWidget*>(watched));
        // False lets the view still handle the event.
        return false;
    }

private:
    QVSeperator* line_;
    bool right_;
    int width_;
    QMargins insets_;
};

}  // namespace

QVSeperator* addSeparator(QWidget* view, bool onRightSide, std::optional<QColor> color, int width, QMargins insets) {
    auto* line = new QVSeperator(color, view);
    // The line owns the placer, so deleting the line also ends the filtering.
    auto* placer = new SeparatorPlacer(line, onRightSide, width, insets);
    view->installEventFilter(placer);
    placer->place(view);
    // A child added to an already visible parent stays hidden until shown.
    line->show();
    return line;
}

}  // namespace app
