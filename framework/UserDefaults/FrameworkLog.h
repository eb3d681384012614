#pragma once
// The shared logger as this module holds it: taken once at first use and
// kept for the life of the process, so lines written from background
// threads while the process exits never meet a destroyed logger.

#include <memory>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"

namespace framework::detail {

inline qvlogging::Logger& frameworkLog() {
    static auto* logger = new std::shared_ptr<qvlogging::Logger>(qvlogging::LoggerProvider::shared());
    return **logger;
}

}  // namespace framework::detail
