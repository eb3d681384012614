#pragma once
// A text button for a navigation bar (Save, Cancel, Edit ...), flat, with an
// object name that callers and tests find it by. Main thread.

#include <string>

class QToolButton;
class QWidget;

namespace app {

QToolButton* makeBarButton(const std::string& title, const char* objectName, QWidget* parent);

}  // namespace app
