#pragma once
// The look of the desktop call buttons. The style attaches to a button (or
// to a button together with its title) and draws, behind it, a rounded
// rectangle (corner radius 6) around the content with 4 points of padding:
// - enabled: the button colour behind the content drawn in the foreground
//   colour; selected swaps the two; while the pointer is over it the hover
//   colour is behind the content;
// - disabled: grey content on a clear background.
// The colours are sources read at every drawing, so a theme change shows at
// the next redraw. The content takes its colour from the palette's button
// and window text roles, which the style sets on the target.
//
// The three colour sets: default (cell background on the list text colour,
// hover "callHoverColor"), accept (call-button green, white content, its
// darker shade on hover) and hang-up (red, white, darker red).
// Main thread.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace app {

struct CallButtonColors {
    std::function<QColor()> color;
    std::function<QColor()> foregroundColor;
    std::function<QColor()> hoverColor;

    static CallButtonColors defaultColors();
    static CallButtonColors accept();
    static CallButtonColors hangUp();
};

class CurrentPlainButtonStyle : public QObject {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 6;
    static constexpr int kPadding = 4;

    // Styles `target` (the style belongs to it); a second call restyles.
    static CurrentPlainButtonStyle* apply(QWidget* target, const CallButtonColors& colors, bool isSelected);
    // The style of `target`, or null.
    static CurrentPlainButtonStyle* of(const QWidget* target);

    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    bool isHovering() const { return isHovering_; }
    // What the content is drawn in, and what lies behind it (transparent: nothing).
    QColor foreground() const;
    QColor background() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CurrentPlainButtonStyle(QWidget* target, CallButtonColors colors, bool isSelected);
    void restyle();

    QPointer<QWidget> target_;
    CallButtonColors colors_;
    bool isSelected_;
    bool isHovering_ = false;
};

}  // namespace app
