/*
 * Runs a chosen item's handler, or the completion itself when there is no handler, so the
 * selection still finishes.
 */
#include "app/CarplayTemplates/CPTemplates.h"

namespace app {

void CPListItem::select(std::function<void()> completion) {
    if (handler) {
        handler(*this, std::move(completion));
    } else if (completion) {
        completion();
    }
}

}  // namespace app
