#pragma once
// The one trust setting of the program's REST client: CALVORIA_REST_CA_FILE
// names a PEM file of root certificates that replaces the system's trust
// store for the PBX API (a private or test CA). Unset, empty or not a
// readable file: the system store, as always (the last two are logged).

#include <filesystem>
#include <optional>

namespace app {

inline constexpr const char* kRestCaFileVariable = "CALVORIA_REST_CA_FILE";

std::optional<std::filesystem::path> restCaFileSetting();

}  // namespace app
