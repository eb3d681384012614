#pragma once
// The info labels of the library's key derivations. Stored sessions and every
// message in flight depend on these exact bytes: never change them.
#include <cstddef>
#include <cstdint>

namespace duzi {

inline constexpr char RATCHET_DERIVE[] = "Calvoria ratchet step v1";
inline constexpr char MSG_KEY_DERIVE[] = "Calvoria message key material1";
inline constexpr char MESSAGE_DERIVE[] = "Calvoria setup";
inline constexpr char CHUNK_DERIVE[] = "Calvoria chunk keys";
inline constexpr char Empty[] = "";

// Lengths without the terminating NUL.
inline constexpr size_t RATCHET_DERIVE_LENGTH = sizeof(RATCHET_DERIVE) - 1;
inline constexpr size_t MSG_KEY_DERIVE_LENGTH = sizeof(MSG_KEY_DERIVE) - 1;
inline constexpr size_t MESSAGE_DERIVE_LENGTH = sizeof(MESSAGE_DERIVE) - 1;
inline constexpr size_t CHUNK_DERIVE_LENGTH = sizeof(CHUNK_DERIVE) - 1;

static_assert(RATCHET_DERIVE_LENGTH == 24);
static_assert(MSG_KEY_DERIVE_LENGTH == 30);
static_assert(MESSAGE_DERIVE_LENGTH == 14);
static_assert(CHUNK_DERIVE_LENGTH == 19);

inline const uint8_t* labelBytes(const char* label) { return reinterpret_cast<const uint8_t*>(label); }

} // namespace duzi
