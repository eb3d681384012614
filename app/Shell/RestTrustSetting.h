#pragma once
// The trust settings of the program's TLS clients: CALVORIA_REST_CA_FILE
// names a PEM file of root certificates that replaces the system's trust
// store for the PBX API, CALVORIA_CHAT_CA_FILE one for the chat server and
// its attachment server (a private or test CA). Unset, empty or not a
// readable file: the system store, as always (the last two are logged).

#include <filesystem>
#include <optional>

namespace app {

inline constexpr const char* kRestCaFileVariable = "CALVORIA_REST_CA_FILE";
inline constexpr const char* kChatCaFileVariable = "CALVORIA_CHAT_CA_FILE";

std::optional<std::filesystem::path> restCaFileSetting();
std::optional<std::filesystem::path> chatCaFileSetting();

}  // namespace app
