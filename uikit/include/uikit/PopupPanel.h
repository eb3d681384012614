#pragma once
// A panel that stands over the lower part of a screen, right above an
// anchor (the desktop's stand-in for a view that replaces the keyboard): as
// wide as the anchor, of a fixed height, kept in place when the screen is
// resized. It belongs to the screen (its host) and holds one content view.
// Main thread.

#include <QFrame>
#include <QPointer>

namespace uikit {

class PopupPanel : public QFrame {
    Q_OBJECT
public:
    explicit PopupPanel(QWidget* host);
    // Takes the content (the panel owns it from now on).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Shows the panel `height` high right above `anchor` (a widget of the host).
    void showAbove(QWidget* anchor, int height);
    // Places the panel again above its anchor.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> anchor_;
    QWidget* content_ = nullptr;
    int height_ = 0;
};

}  // namespace uikit
