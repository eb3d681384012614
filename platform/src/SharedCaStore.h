#pragma once
// The certificate stores HTTPS connections verify against, parsed once for
// all HTTP clients of the process.
//
// libcurl parses its CA bundle (about 140 certificates, some 30 ms and 1 MB
// of heap with OpenSSL 3) once per client and keeps that copy for a day; the
// program runs several clients, each of which paid for its own copy. Here a
// store is parsed once per CA file and shared while any client holds it; once
// none does it is freed, and the next client reads the file again.

#include <openssl/x509_vfy.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace platform::detail {

using CaStore = std::shared_ptr<X509_STORE>;

// The store trusting `caFile`, or, when absent, libcurl's default bundle and
// certificate directory; null when the file cannot be read.
CaStore sharedCaStore(const std::optional<std::filesystem::path>& caFile);

}  // namespace platform::detail
