#pragma once
// Small shared views: a filled rectangle with independently rounded
// corners, a spinner bound to a flag, a container that blurs and disables
// its content under a "Loading..." panel while a flag is set, and a
// 20 × 20 icon. Colours come from the caller. Main thread.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <functional>

#include "uikit/Spinner.h"

class QLabel;

namespace framework {

class RoundedCorners : public QWidget {
    Q_OBJECT
public:
    // tl and bl round when `left`, tr and br when `right`.
    RoundedCorners(const QColor& color, double radius, bool left, bool right, QWidget* parent = nullptr);
    // A corner rounds only when both its sides are selected.
    RoundedCorners(const QColor& color, double radius, bool left, bool right, bool top, bool bottom,
                   QWidget* parent = nullptr);

    double tl() const { return tl_; }
    double tr() const { return tr_; }
    double bl() const { return bl_; }
    double br() const { return br_; }
    const QColor& color() const { return color_; }
    // Repaints with another colour or other radii.
    void setColor(const QColor& color);
    void setRadii(double tl, double tr, double bl, double br);
    // The outline for a size, each radius clamped to half of either side.
    QPainterPath path(const QSizeF& size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    double tl_, tr_, bl_, br_;
};

// A spinner that turns while the bound flag reads true; the style is fixed.
class ActivityIndicator : public uikit::Spinner {
    Q_OBJECT
public:
    ActivityIndicator(std::function<bool()> isAnimating, Style style, QWidget* parent = nullptr);
    // Starts or stops as the flag reads now.
    void refresh();

private:
    std::function<bool()> isAnimating_;
};

class LoadingView : public QWidget {
    Q_OBJECT
public:
    // `content` is built on every refresh.
    LoadingView(std::function<bool()> isShowing, std::function<QWidget*()> content, QWidget* parent = nullptr);
    // Rebuilds the content and applies the flag.
    void refresh();

    QWidget* content() const { return content_; }
    QWidget* panel() const { return panel_; }
    ActivityIndicator* spinner() const { return spinner_; }
    double contentBlurRadius() const;
    double panelOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanel();
    std::function<bool()> isShowing_;
    std::function<QWidget*()> makeContent_;
    QWidget* content_ = nullptr;
    QWidget* panel_;
    QLabel* text_;
    ActivityIndicator* spinner_;
};

// The image stretched into a 20 × 20 view.
QWidget* iconSized(const QImage& image, QWidget* parent = nullptr);

}  // namespace framework
