#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks on output).

#include <cstddef>
#include <cstdint>

namespace duzi {

// Writes the NUL-terminated text; returns its length, or 0 for an empty
// input (out then holds "") or when out is too small.
size_t b64Encode(const uint8_t* data, size_t length, char* out, size_t outCapacity);

// 0 on success, 1 when out is too small; the text needs
// 4 * ceil(length / 3) + 1 bytes.
int base64encode(const uint8_t* data, size_t length, char* out, size_t outCapacity);

// Number of bytes decoded; 0 for an empty input or on any error.
size_t b64Decode(const char* text, size_t textLength, uint8_t* out, size_t outCapacity);

// Newlines are skipped, "=" ends the input, any other byte outside the
// alphabet is an error. *outLength: capacity in, bytes written out.
// 0 on success, 1 on error.
int base64decode(const char* text, size_t textLength, uint8_t* out, size_t* outLength);

} // namespace duzi
