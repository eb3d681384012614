#pragma once
// Internal to the ratchet store's source files.

#include "SqlStatement.h"

// Records the connection's last failure with this source line.
#define STORE_ERROR() recordError(__FILE__, __LINE__)
