#include <pjsipkit/SHA256.h>

#include <openssl/evp.h>

namespace sip {

std::optional<SHA256Digest> sha256Digest(std::span<const std::uint8_t> bytes) {
    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

std::optional<SHA256Digest> sha256Digest(std::string_view bytes) {
    return sha256Digest(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace sip
