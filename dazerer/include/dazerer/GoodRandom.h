#pragma once
// The library's one random generator: a SHA-512 entropy pool fed from the
// system's random source (getrandom) at every request, turned into output
// with AES-256 in counter mode. Every random byte of the library comes from it.

#include <cstddef>
#include <cstdint>

namespace duzi {

class GoodRandom {
public:
    // Fills length bytes. Returns length, or -1 when the system's random
    // source failed for this request; key material must then not be made
    // from the output (it comes from the pool alone).
    static int getRandomData(uint8_t* buffer, uint32_t length);

    // Mixes the caller's bytes and 64 fresh system bytes into the pool;
    // returns length plus the number of system bytes mixed in.
    static int addEntropy(const uint8_t* buffer, uint32_t length);

    // Reads length bytes from the system's random source; the number read,
    // 0 when it could not be read.
    static size_t getSystemSeed(uint8_t* seed, size_t length);

    // Starts the pool once.
    static void initialize();

    // Uniform in [min, max) from a Mersenne twister seeded by the system
    // source; not for secrets.
    static float getRandomFloat(float min, float max);
};

int rand_AddEntropy(const uint8_t* buffer, uint32_t length);
int rand_getRandomData(uint8_t* buffer, uint32_t length);

} // namespace duzi
