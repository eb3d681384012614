#pragma once
// Cryptographically random bytes.

#include <cstdint>

#include "VIDodidOvar/Bytes.h"
#include "platform/Result.h"

namespace vidodidovar {

// `length` random bytes from the system's generator. A negative length or a
// failing generator gives an error (EINVAL or EIO) and no bytes.
platform::Result<Bytes> randomOfLength(std::int64_t length);

}  // namespace vidodidovar
