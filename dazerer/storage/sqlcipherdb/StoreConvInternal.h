#pragma once
// Internal to the ratchet store's source files.

#include "SqlStatement.h"

// Records the connection's last failure with this source line.
#define STORE_ERROR() recordError(__FILE__, __LINE__)

// The onFailure of runOnce and forEachRow: records with the caller's line.
#define STORE_RECORD [this] { STORE_ERROR(); }
