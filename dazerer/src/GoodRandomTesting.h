#pragma once
// Test seam of the random generator: replaces the system's random source so
// tests can show how a failing source is handled. Not part of the public API.

#include <cstddef>
#include <cstdint>

namespace duzi::testhooks {

using SystemRandomSource = size_t (*)(uint8_t* seed, size_t length);

// nullptr restores the real source.
void setSystemRandomSource(SystemRandomSource source);

} // namespace duzi::testhooks
