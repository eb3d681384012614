#pragma once
// Ends the program's run: the main loop's exec() returns 0 and the program's
// own end follows (its de-registration, its stores, its windows). Qt's quit()
// first asks every window to close and gives up when one refuses, as a
// message box without a dismiss button does: one such alert left open held
// off Ctrl+Q, the main window's close and SIGTERM for as long as it stayed.

#include <QCoreApplication>

namespace uikit {

inline void quitApplication() { QCoreApplication::exit(0); }

}  // namespace uikit
