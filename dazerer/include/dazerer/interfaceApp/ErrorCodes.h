#pragma once
// Texts of the library codes. The engine keeps its own filled table
// (AppInterfaceImpl::mapErrorCodeToString); these free functions serve a
// caller that has no engine. Both are safe on any thread.
#include <cstdint>
#include <map>
#include <string>

namespace duzi {

using ErrorCodeMap = std::map<int32_t, std::string>;

// Inserts every code with its text; a code already present keeps its text.
void _errorMapInitilize(ErrorCodeMap& map);

// The text of a code, or "Unknown error code. (Static)". Builds a table on
// every call: only for the rare text wanted while no engine exists.
std::string mapErrorCodeToStringStatic(int32_t code);

} // namespace duzi
