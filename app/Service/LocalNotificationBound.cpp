/*
 * Compares inside the modify callback, so an equal or earlier date leaves the stored bound as it
 * was.
 */
#include "app/Service/LocalNotificationBound.h"

#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

void raiseLocalNotificationBound(framework::SharedDefaults& settings, framework::Date to) {
    settings.lastLocalNoticiation.modifyWrappedValue([to](framework::Date& bound) {
        if (to > bound) bound = to;
    });
}

}  // namespace app
