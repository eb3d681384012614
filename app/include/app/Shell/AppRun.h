#pragma once
// The program: what `main` runs and what test drivers call. Needs a
// display (QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY); without one it
// says so in one line and returns non-zero. Returns 0 after a normal quit
// (Ctrl+Q, closing the main window, SIGTERM, SIGINT).

namespace app {

int run(int argc, char** argv);

}  // namespace app
