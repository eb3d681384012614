#pragma once
// The sheet from which the user picks one of several calls: a menu whose
// first, disabled entry is the title ("Choose a call"), then one entry per
// call in the given order under its switching title, then (unless left
// out) a cancel entry that does nothing. Choosing an entry hands exactly
// that call to the handler, once. The menu is made, not shown: the caller
// pops it up at its button (Escape closes it without a choice). It deletes
// itself once closed. Main thread.

#include <QMenu>

#include <functional>
#include <memory>
#include <vector>

namespace sip {
class Call;
}

namespace app {

using ChooseCallHandler = std::function<void(std::shared_ptr<sip::Call>)>;

QMenu* chooseCallMenu(const std::vector<std::shared_ptr<sip::Call>>& calls, ChooseCallHandler handler,
                      bool withCancel = true, QWidget* parent = nullptr);
// Pops `menu` up below `anchor`.
void popUpAt(QMenu* menu, QWidget* anchor);

}  // namespace app
