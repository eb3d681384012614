/*
 * Takes the shared logger on first use and never frees the pointer holding it.
 */
#include "KitLog.h"

#include <memory>

#include "QVLogging/LoggerProvider.h"

namespace qvrsimpleui::detail {
qvlogging::Logger& kitLog() {
    static auto* logger = new std::shared_ptr<qvlogging::Logger>(qvlogging::LoggerProvider::shared());
    return **logger;
}
}  // namespace qvrsimpleui::detail
