#pragma once
// The program's waiting screen for the dial requests: the modal activity
// indicator over the whole window of the requesting screen, its safety
// timer on the main queue's clock. Main thread for what it presents.

#include <memory>

#include "QVLogging/Logger.h"
#include "app/Util/DialWaitingScreen.h"

namespace app {

std::shared_ptr<DialWaitingScreen> makeProgramDialWaitingScreen(std::shared_ptr<qvlogging::Logger> logger);

}  // namespace app
