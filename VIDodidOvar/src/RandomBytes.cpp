/*
 * Returns random bytes from OpenSSL's generator, or an error, never a partly filled buffer.
 */
#include "VIDodidOvar/RandomBytes.h"

#include <openssl/rand.h>

#include <cerrno>
#include <limits>

namespace vidodidovar {

platform::Result<Bytes> randomOfLength(std::int64_t length) {
    // RAND_bytes takes its count as an int, which sets the upper limit. Zero is valid and gives an
    // empty result.
    if (length < 0 || length > std::numeric_limits<int>::max()) {
        return platform::Error{EINVAL, "random bytes: length out of range"};
    }
    Bytes out(static_cast<std::size_t>(length), 0);
    if (length > 0 && RAND_bytes(out.data(), static_cast<int>(length)) != 1) {
        return platform::Error{EIO, "random bytes: generator failed"};
    }
    return out;
}

}  // namespace vidodidovar
