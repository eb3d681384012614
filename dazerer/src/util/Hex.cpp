/*
 * Turns bytes into upper-case hex digits and back, with char2int accepting either case on the way
 * in.
 */
#include "dazerer/util/Hex.h"

namespace duzi {

// Writes no terminating NUL; out must have room for 2 * length chars.
size_t bin2hex(const uint8_t* data, size_t length, char* out)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return 2 * length;
}

int char2int(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int hex2bin(const char* hex, uint8_t* out)
{
    if (hex == nullptr) {
        return -1;
    }
    // hex[1] is read only once hex[0] is known not to be the terminator.
    while (hex[0] != '\0' && hex[1] != '\0') {
        int high = char2int(hex[0]);
        int low = char2int(hex[1]);
        if (high < 0 || low < 0) {
            return -1;
        }
        *out++ = static_cast<uint8_t>(high * 16 + low);
        hex += 2;
    }
    return 0;
}

} // namespace duzi
