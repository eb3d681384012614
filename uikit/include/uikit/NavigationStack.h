#pragma once
// Screen navigation for widget screens: a stack of screens with push and
// pop, and modal or popover presentation of a screen from another one.
// A screen finds the stack or presentation it sits in through its parent
// chain. Presented containers delete themselves (and their screen) when
// dismissed. Main thread.

#include <QStackedWidget>
#include <QWidget>

namespace uikit {

class NavigationStack : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `root`.
    explicit NavigationStack(QWidget* root, QWidget* parent = nullptr);
    void push(QWidget* screen);
    // Removes and deletes the top screen; the root stays.
    void pop();
    int count() const { return stack_->count(); }
    QWidget* top() const { return stack_->currentWidget(); }
    QWidget* screenAt(int index) const { return stack_->widget(index); }
    // The stack holding `screen` (directly), or nullptr.
    static NavigationStack* of(const QWidget* screen);

signals:
    // Another screen is on top (after a push or a pop).
    void topChanged(QWidget* top);

private:
    QStackedWidget* stack_;
};

class Presentation : public QWidget {
    Q_OBJECT
public:
    // overFullScreen: laid over the presenter's whole window inside it, the
    // window visible around the screen's own content, input below blocked.
    enum class Style { modal, popover, overFullScreen };
    // Shows `screen` (ownership taken) over `presenter`'s window; a popover
    // is placed below `anchor` (or the presenter when none).
    static Presentation* present(QWidget* presenter, QWidget* screen, Style style, QWidget* anchor = nullptr);
    // The presentation `screen` sits in (through a stack too), or nullptr.
    static Presentation* of(const QWidget* screen);
    QWidget* screen() const { return screen_; }
    Style style() const { return style_; }
    QWidget* anchor() const { return anchor_; }
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Presentation(QWidget* screen, Style style, QWidget* anchor);
    QWidget* screen_;
    Style style_;
    QWidget* anchor_;
};

}  // namespace uikit
