#pragma once
// Accepted root certificates of a controller's server: SHA-256 of each
// root's DER encoding as 64 upper-case hex digits, compared as exact text.
// Absent list: the platform's trust evaluation alone decides. Empty list: no
// server is accepted.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velisto {

struct SSLPinningInformation {
    std::optional<std::vector<std::string>> supportedRootSHA256Hashes;
};

// How a controller's session trusts servers beyond its pinning list. The
// CA file replaces the system's trust store and exists for tests against a
// server with a test CA; the system never sets it.
struct RestTransportOptions {
    std::optional<std::filesystem::path> caFile;
};

}  // namespace velisto
