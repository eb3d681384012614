/*
 * Shows the given name as centred text and answers command queries from a list that callers set.
 */
#include "PlaceholderScreen.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace app {

PlaceholderScreen::PlaceholderScreen(const char* screenName, QWidget* parent) : uikit::ViewController(parent) {
    setObjectName(QString::fromLatin1(screenName));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromLatin1(screenName), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

bool PlaceholderScreen::canPerformAction(const std::string& action) const {
    // Matches whole strings exactly; until setAnsweredActions fills the list, every action gets
    // false.
    return std::find(answered_.begin(), answered_.end(), action) != answered_.end();
}

}  // namespace app
