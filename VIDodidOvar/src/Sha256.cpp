#include "VIDodidOvar/Sha256.h"

#include <openssl/sha.h>
#include <sodium.h>

#include "VIDodidOvar/HexEncoding.h"

namespace vidodidovar {
namespace {

std::string dotted(const std::string& hex) {
    std::string out;
    out.reserve(hex.size() + hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i > 0) out.push_back(':');
        out.append(hex, i, 2);
    }
    return out;
}

// The settings' signal folders hash each key at start, about a hundred
// times on the main thread before the first window. libsodium hashes
// without the set-up the crypto library does on its first call (its
// configuration read, its providers loaded), which is left to the first
// TLS connection; the crypto library serves only if libsodium cannot start.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Bytes sha256(ByteView bytes) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    if (sodiumReady())
        crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    else
        SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

Bytes sha256(std::string_view text) { return sha256(bytesOf(text)); }

std::string sha256String(ByteView bytes) { return hexEncodedString(sha256(bytes)); }
std::string sha256String(std::string_view text) { return hexEncodedString(sha256(text)); }

std::string sha256StringDotted(ByteView bytes) { return dotted(sha256String(bytes)); }
std::string sha256StringDotted(std::string_view text) { return dotted(sha256String(text)); }

}  // namespace vidodidovar
