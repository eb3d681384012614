#pragma once
#include "QVLogging/Logger.h"

namespace qvrsimpleui::detail {
// The kit's logger, kept for the life of the process: timers and queued work
// may still write while the process exits.
qvlogging::Logger& kitLog();
}  // namespace qvrsimpleui::detail
