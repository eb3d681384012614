#pragma once
// Hexadecimal coding; output in upper case.

#include <cstddef>
#include <cstdint>

namespace duzi {

// Writes 2 * length upper-case digits (no terminating NUL); returns their number.
size_t bin2hex(const uint8_t* data, size_t length, char* out);

// Converts pairs of digits of the NUL-terminated text (either case); 0, or -1
// at the first character that is not a hex digit. A trailing odd digit is ignored.
int hex2bin(const char* hex, uint8_t* out);

// 0-15 for a hex digit of either case, -1 otherwise.
int char2int(char c);

} // namespace duzi
