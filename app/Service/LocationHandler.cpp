/*
 * Empty region callbacks: the identifier is ignored and no state changes.
 */
#include "app/Service/LocationHandler.h"

namespace app {

void LocationHandler::didEnterRegion(const std::string&) {}

void LocationHandler::didExitRegion(const std::string&) {}

}  // namespace app
