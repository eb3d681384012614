#pragma once
// The program: what `main` runs and what test drivers call. Needs a
// display (QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY); without one it
// says so in one line and returns non-zero. Returns 0 after a normal quit
// (Ctrl+Q, closing the main window, SIGTERM, SIGINT).

#include "app/Service/QVServiceManager/ServiceEnvironment.h"

namespace app {

int run(int argc, char** argv);
// The same with the service object's environment given (drivers that point
// the program at test servers).
int run(int argc, char** argv, ServiceEnvironment environment);

}  // namespace app
