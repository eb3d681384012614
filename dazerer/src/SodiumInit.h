#pragma once

namespace duzi {

// Initialises libsodium once per process (it picks its fastest code paths
// then); safe to call from any thread, cheap after the first call.
void ensureSodium();

} // namespace duzi
