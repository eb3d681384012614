#pragma once
// The desktop's applications for "tel:" links, read from the desktop's
// MIME associations (GIO): each with its display name, its desktop-file
// id as url, and whether it is the current default. Without a plug-in this
// backs the general settings' handler choice. Main thread.

#include <string>
#include <vector>

#include "app/Models/TelHandler.h"

namespace app {

std::vector<TelHandler> desktopTelHandlers();
// Makes the application with this desktop-file id the default for "tel:"
// links; false when there is no such handler or the desktop refused.
bool makeDesktopTelHandlerDefault(const std::string& desktopId);

}  // namespace app
