#pragma once
// Internal: appends the thread element's text for the calling thread.

#include <string>

namespace qvlogging::detail {

void appendThreadDescription(std::string& out);

}  // namespace qvlogging::detail
