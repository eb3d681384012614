#pragma once
// gio (GDBus, the desktop's application registry; it brings gobject) and
// libsecret are opened by their first user rather than by the dynamic loader
// at the program's start. Every caller of their functions opens them first:
// a call before the open ends the program with an unresolved symbol.

namespace platform {

// True when gio is open (once; a failure is logged once).
bool openGio();
// True when libsecret is open, and with it gio.
bool openSecretService();

}  // namespace platform
