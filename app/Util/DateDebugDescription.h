#pragma once
// A date as log lines show it: "YYYY-MM-DD hh:mm:ss +0000" (UTC).

#include <string>

#include "framework/UserDefaults/Date.h"

namespace app {

std::string dateDebugDescription(const framework::Date& date);

}  // namespace app
