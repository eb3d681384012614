/*
 * Takes the system clock's seconds since 1970, fraction included, and converts them to a Date.
 */
#include "framework/UserDefaults/Date.h"

#include <chrono>

namespace framework {

Date Date::now() {
    const double unix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return fromTimeIntervalSince1970(unix);
}

}  // namespace framework
