#pragma once
// Arithmetic modulo 2^255 - 19, just enough to map a Montgomery
// u-coordinate to the Edwards y-coordinate for signature verification.

#include <cstdint>

namespace duzi::field25519 {

// y = (u - 1) / (u + 1) mod 2^255 - 19, encoded in 32 bytes little-endian
// with bit 255 clear. Bit 255 of u is ignored, as X25519 does. For u = -1,
// which has no image, y is 0 (a point that verification rejects).
void montgomeryToEdwardsY(const uint8_t u[32], uint8_t y[32]);

} // namespace duzi::field25519
