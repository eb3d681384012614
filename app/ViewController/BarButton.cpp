/*
 * Makes an unconnected tool button, which the caller must own when the parent is null.
 */
#include "app/ViewController/BarButton.h"

#include <QToolButton>

namespace app {

QToolButton* makeBarButton(const std::string& title, const char* objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    // Read as Latin-1, the title as UTF-8.
    button->setObjectName(QString::fromLatin1(objectName));
    button->setText(QString::fromStdString(title));
    button->setAutoRaise(true);
    return button;
}

}  // namespace app
