#include <pjsipkit/SHA256.h>

#include <algorithm>

#include "VIDodidOvar/Sha256.h"

namespace sip {

// The program's one SHA-256: the network survey hashes at start, before the
// first window, and this one needs no set-up of the crypto library.
std::optional<SHA256Digest> sha256Digest(std::span<const std::uint8_t> bytes) {
    const vidodidovar::Bytes hashed = vidodidovar::sha256(bytes);
    SHA256Digest digest{};
    if (hashed.size() != digest.size()) return std::nullopt;
    std::copy(hashed.begin(), hashed.end(), digest.begin());
    return digest;
}

std::optional<SHA256Digest> sha256Digest(std::string_view bytes) {
    return sha256Digest(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace sip
