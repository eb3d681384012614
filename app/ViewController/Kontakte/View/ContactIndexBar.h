#pragma once
// The letter strip beside the contact list: the search glyph, "A" to "Z"
// and "#", always all of them. A click names the title and its position.
// Main thread.

#include <QWidget>
#include <string>

class QToolButton;

namespace app {

class ContactIndexBar : public QWidget {
    Q_OBJECT
public:
    explicit ContactIndexBar(QWidget* parent = nullptr);
    // The button of a title, or nullptr.
    QToolButton* button(const std::string& title) const;
    void setTextColour(const QColor& colour);

signals:
    void titleSelected(const QString& title, int position);
};

}  // namespace app
