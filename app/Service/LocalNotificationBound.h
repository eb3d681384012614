#pragma once
// The stored bound of the missed-call notifications (a call at or before it
// was notified already). It only moves forward: a start's activation and a
// refresh's load may raise it from different threads, and an earlier date
// written last must not move it back and have calls notified twice.

#include "framework/UserDefaults/Date.h"

namespace framework {
class SharedDefaults;
}

namespace app {

// Raises the bound to `to` in one locked read and write of the stored value
// (a later bound, from any thread or process, is kept).
void raiseLocalNotificationBound(framework::SharedDefaults& settings, framework::Date to);

}  // namespace app
