/*
 * Each function reports whether its library could be opened, with null meaning false.
 */
#include "platform/DesktopBusLibraries.h"

#include "platform/LateLibrary.h"

namespace platform {

bool openGio() { return openLibraryLate(CALVORIA_GIO_LIBRARY) != nullptr; }

bool openSecretService() { return openLibraryLate(CALVORIA_SECRET_LIBRARY) != nullptr; }

}  // namespace platform
