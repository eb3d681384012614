#pragma once
// Internal to the chat repository's source files.

#include "SqlStatement.h"
#include "StoreQuery.h"
#include "StoreTrace.h"

#define REPO_ERROR() recordError(__FILE__, __LINE__)

// The onFailure of runOnce and forEachRow: records with the caller's line.
#define REPO_RECORD [this] { REPO_ERROR(); }
