/*
 * A console destination that passes its own showTags setting to processCustom, where
 * Destination::process passes false.
 */
#include "QVLogging/CustomAppleSystemLogDestination.h"

namespace qvlogging {

CustomAppleSystemLogDestination::CustomAppleSystemLogDestination(std::string identifier)
    : ConsoleDestination(std::move(identifier)) {}

void CustomAppleSystemLogDestination::process(const LogDetails& details) { processCustom(details, showTags()); }

}  // namespace qvlogging
