#pragma once
// Crash reporting as the program runs it: the client's run marker in the
// state folder and its outbox beside it, the settings store's switch and
// choice, the usage-event file as executor, the service object's recent log
// and settings manager, and the question shown on the first top-level
// window. Main thread.

#include <memory>

#include "app/Service/CrashReporting/CrashReportHandler.h"

namespace app {

struct ProgramCrashReporting {
    std::shared_ptr<CrashReportingClient> client;
    std::shared_ptr<CrashReportHandler> handler;
};

ProgramCrashReporting makeProgramCrashReporting();

}  // namespace app
