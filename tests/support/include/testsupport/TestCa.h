#pragma once
// A certificate authority made for one test run.
//
// create() writes, into a TempDir of its own, PEM files of a CA (key and
// certificate), a server key and certificate signed by it for
// "localhost" (subjectAltName DNS:localhost, IP:127.0.0.1, IP:::1), and the
// certificate of a second, unrelated ("foreign") CA for negative tests: a
// client that trusts only the foreign CA must refuse the server.
// Keys are RSA 2048, certificates SHA-256 signed, valid from an hour ago for
// two days. The keys of a CA that is gone go to the next one made in the
// same process (with certificates of its own): two CAs alive at once never
// share a key.

#include <filesystem>
#include <memory>
#include <string>

#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class TestCa {
public:
    static Result<std::unique_ptr<TestCa>> create();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // The three keys, opaque here.
    struct KeySet;

    const std::filesystem::path& caCertFile() const { return caCert_; }
    const std::filesystem::path& caKeyFile() const { return caKey_; }
    const std::filesystem::path& serverCertFile() const { return serverCert_; }
    const std::filesystem::path& serverKeyFile() const { return serverKey_; }
    const std::filesystem::path& foreignCaCertFile() const { return foreignCaCert_; }

    // SHA-256 of the certificate's DER encoding, lower-case hex without
    // separators (what root-certificate pinning compares).
    const std::string& caSha256Hex() const { return caSha256_; }
    const std::string& foreignCaSha256Hex() const { return foreignCaSha256_; }

    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    explicit TestCa(TempDir dir);
    static Result<std::unique_ptr<KeySet>> takeKeys();

    TempDir dir_;
    std::unique_ptr<KeySet> keys_;
    std::filesystem::path caCert_, caKey_, serverCert_, serverKey_, foreignCaCert_;
    std::string caSha256_, foreignCaSha256_;
};

}  // namespace testsupport
