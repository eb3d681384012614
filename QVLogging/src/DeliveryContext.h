#pragma once
// Internal: the logger that is delivering a line on this thread, so its
// destinations read its appearance without taking its lock again.

#include "QVLogging/Logger.h"

namespace qvlogging::detail {

struct DeliveryContext {
    const Logger* logger = nullptr;
    const Logger::Appearance* appearance = nullptr;
};

extern thread_local DeliveryContext delivery;

}  // namespace qvlogging::detail
