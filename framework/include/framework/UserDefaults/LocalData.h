#pragma once
// A reference to a file in the Documents folder, with an optional key.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framework {

struct LocalData {
    std::string pathInDocuments;
    std::optional<std::vector<std::uint8_t>> key;
};

}  // namespace framework
