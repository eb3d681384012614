/*
 * A rotating file destination that passes its own showTags setting to processCustom, where
 * Destination::process passes false.
 */
#include "QVLogging/CustomAutoRotatingFileDestination.h"

namespace qvlogging {

CustomAutoRotatingFileDestination::CustomAutoRotatingFileDestination(Options options)
    : AutoRotatingFileDestination(std::move(options)) {}

void CustomAutoRotatingFileDestination::process(const LogDetails& details) { processCustom(details, showTags()); }

}  // namespace qvlogging
