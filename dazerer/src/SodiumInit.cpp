#include "SodiumInit.h"

#include <sodium.h>

namespace duzi {

void ensureSodium()
{
    static const bool initialized = [] { return sodium_init() >= 0; }();
    (void)initialized;
}

} // namespace duzi
