#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vidodidovar {

// Cuts UTF-8 text into pieces of `maxLength` user-perceived characters
// (grapheme clusters); only the last piece may be shorter. Empty text or a
// maximum below 1 gives an empty list.
std::vector<std::string> components(std::string_view text, std::int64_t maxLength);

}  // namespace vidodidovar
