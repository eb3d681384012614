#include "VIDodidOvar/Sha256.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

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

// SHA256() looks the algorithm up in the providers on every call; the
// settings' signal folders hash each key at start, about a hundred times on
// the main thread, so the algorithm is fetched once and kept.
const EVP_MD* sha256Algorithm() {
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

}  // namespace

Bytes sha256(ByteView bytes) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    const EVP_MD* algorithm = sha256Algorithm();
    if (!algorithm || EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, algorithm, nullptr) != 1)
        SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

Bytes sha256(std::string_view text) { return sha256(bytesOf(text)); }

std::string sha256String(ByteView bytes) { return hexEncodedString(sha256(bytes)); }
std::string sha256String(std::string_view text) { return hexEncodedString(sha256(text)); }

std::string sha256StringDotted(ByteView bytes) { return dotted(sha256String(bytes)); }
std::string sha256StringDotted(std::string_view text) { return dotted(sha256String(text)); }

}  // namespace vidodidovar
