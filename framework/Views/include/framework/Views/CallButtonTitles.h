#pragma once
// The call screen's action buttons: two environment values the screen sets
// once for its tree (button size, default 28 × 28; whether titles show,
// default false) and a wrapper that gives a button its title as tooltip
// and, with titles on, a one-line label under it in the wrapper's font, in
// a box one line high and as wide as the title, at least 1.3 × the button
// width. The wrapper reads the environment when it is placed in a tree, when
// its font changes and on refresh(). Main thread.

#include <QSizeF>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace framework {

QSizeF inCallActionButtonSize(const QWidget* widget);
void setInCallActionButtonSize(QWidget* widget, QSizeF size);
bool callViewIncludeTitles(const QWidget* widget);
// Sets the value for `widget`'s whole subtree.
QWidget* callViewIncludeTitles(QWidget* widget, bool include);

class MacCallButtonTitlteWrapper : public QWidget {
    Q_OBJECT
public:
    MacCallButtonTitlteWrapper(QString title, QWidget* content, QWidget* parent = nullptr);
    void refresh();

    QWidget* content() const { return content_; }
    // The label, or null while titles are off.
    QLabel* label() const { return label_; }
    QSizeF labelBox() const { return labelBox_; }

protected:
    bool event(QEvent* event) override;

private:
    QString title_;
    QWidget* content_;
    QLabel* label_ = nullptr;
    QSizeF labelBox_;
    QVBoxLayout* layout_;
};

// Wraps `button` with its title (shown verbatim, never looked up).
MacCallButtonTitlteWrapper* callButtonTitle(QWidget* button, const QString& title);

}  // namespace framework
