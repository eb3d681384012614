#pragma once
// Internal to the ratchet store's source files.

#include "SqlStatement.h"
#include "StoreQuery.h"
#include "StoreTrace.h"

#include <string>

// Records the connection's last failure with this source line.
#define STORE_ERROR() recordError(__FILE__, __LINE__)

// The onFailure of runOnce and forEachRow: records with the caller's line.
#define STORE_RECORD [this] { STORE_ERROR(); }

namespace duzi {

// Rows of a conversation without a device id are stored under this marker.
inline const std::string& deviceOrDummy(const std::string& longDevId)
{
    static const std::string dummy("__DUMMY__");
    return longDevId.empty() ? dummy : longDevId;
}

} // namespace duzi
