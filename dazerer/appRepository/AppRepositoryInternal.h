#pragma once
// Internal to the chat repository's source files.

#include "SqlStatement.h"

#define REPO_ERROR() recordError(__FILE__, __LINE__)
