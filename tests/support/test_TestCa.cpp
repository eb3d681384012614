/*
 * Checks the test CA's certificates and keys with OpenSSL calls made here, on files read back from
 * disk. readCert loads a certificate and verifies runs the chain and name check of a TLS client on
 * it. On these two rest the tests of trust within one CA and between CAs alive together; further
 * tests compare keys across two processes and recompute the fingerprints.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "testsupport/TestCa.h"

namespace {

// Lets unique_ptr free a certificate through OpenSSL. unique_ptr does not call it for a null
// pointer, so an empty Cert needs no special care.
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Cert = std::unique_ptr<X509, CertFree>;

// Returns null both when the file cannot be opened and when no PEM certificate can be read from
// it. The tests assert the server certificate before they pass it to verifies.
Cert readCert(const std::filesystem::path& file) {
    FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) {
        return nullptr;
    }
    Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

// Verifies the server certificate against one trusted root, checking the
// peer name the way a TLS client does.
bool verifies(const std::filesystem::path& root, X509* server, const char* host, const char* ip) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    Cert ca = readCert(root);
    // The store takes a reference of its own, so ca and store each release theirs.
    X509_STORE_add_cert(store.get(), ca.get());
    // Declared after store and so destroyed before it, as the context uses the store without
    // owning it.
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), server, nullptr);
    // The parameters belong to the context and must not be freed here.
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
    // A name is checked when one is given: the tests pass either a host or an address and null for
    // the other. The length 0 means that host ends at its zero byte.
    if (host != nullptr) {
        X509_VERIFY_PARAM_set1_host(param, host, 0);
    }
    if (ip != nullptr) {
        X509_VERIFY_PARAM_set1_ip_asc(param, ip);
    }
    // 1 means verified; 0 and negative values, a refusal or an error, both come out as false.
    return X509_verify_cert(ctx.get()) == 1;
}

TEST(TestCa, ServerCertificateChainsToTheCaForLocalhostOnly) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    Cert server = readCert((*ca)->serverCertFile());
    ASSERT_TRUE(server);

    // The first two checks must pass. Each of the next two then changes one thing against the
    // first, the host name and then the root, so a refusal has one possible cause.
    EXPECT_TRUE(verifies((*ca)->caCertFile(), server.get(), "localhost", nullptr));
    EXPECT_TRUE(verifies((*ca)->caCertFile(), server.get(), nullptr, "127.0.0.1"));
    EXPECT_FALSE(verifies((*ca)->caCertFile(), server.get(), "example.org", nullptr));
    EXPECT_FALSE(verifies((*ca)->foreignCaCertFile(), server.get(), "localhost", nullptr));

    // The server key belongs to the certificate.
    FILE* f = std::fopen((*ca)->serverKeyFile().c_str(), "r");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(X509_check_private_key(server.get(), key), 1);
    EVP_PKEY_free(key);
    // The mode must be exactly 0600: group and others may not even read the key.
    EXPECT_EQ(std::filesystem::status((*ca)->serverKeyFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// CAs alive side by side never trust each other's server; a CA made once
// another is gone (its keys handed on) still chains its own server, and its
// certificates are new ones.
TEST(TestCa, CasAliveAtOnceRefuseEachOthersServerAndALaterOneHasNewCertificates) {
    auto first = testsupport::TestCa::create();
    auto second = testsupport::TestCa::create();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    Cert firstServer = readCert((*first)->serverCertFile());
    Cert secondServer = readCert((*second)->serverCertFile());
    ASSERT_TRUE(firstServer && secondServer);
    EXPECT_FALSE(verifies((*first)->caCertFile(), secondServer.get(), "localhost", nullptr));
    EXPECT_FALSE(verifies((*second)->caCertFile(), firstServer.get(), "localhost", nullptr));
    EXPECT_FALSE(verifies((*second)->foreignCaCertFile(), firstServer.get(), "localhost", nullptr));

    // Saved before the reset, since first holds no CA afterwards.
    const std::string goneFingerprint = (*first)->caSha256Hex();
    // Destroys this CA while second stays alive, so the later one is made next to a live CA and
    // after a gone one. The refusals below check it against second in both directions.
    first->reset();
    auto later = testsupport::TestCa::create();
    ASSERT_TRUE(later) << later.error();
    Cert laterServer = readCert((*later)->serverCertFile());
    ASSERT_TRUE(laterServer);
    EXPECT_TRUE(verifies((*later)->caCertFile(), laterServer.get(), "localhost", nullptr));
    EXPECT_FALSE(verifies((*later)->foreignCaCertFile(), laterServer.get(), "localhost", nullptr));
    EXPECT_FALSE(verifies((*second)->caCertFile(), laterServer.get(), "localhost", nullptr));
    EXPECT_FALSE(verifies((*later)->caCertFile(), secondServer.get(), "localhost", nullptr));
    EXPECT_NE((*later)->caSha256Hex(), goneFingerprint);
}

// A CA made in another process while this one's is alive has keys of its
// own, though key sets are kept for later processes.
TEST(TestCa, ACaOfAnotherProcessAliveAtTheSameTimeHasOtherKeys) {
    auto mine = testsupport::TestCa::create();
    ASSERT_TRUE(mine) << mine.error();
    const std::string myKey = testsupport::readTextFile((*mine)->caKeyFile());
    const std::string myServerKey = testsupport::readTextFile((*mine)->serverKeyFile());
    ASSERT_FALSE(myKey.empty());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child inherits a copy of mine, while the original stays alive in the parent until the
    // test ends.
    if (child == 0) {
        ::close(out[0]);
        auto theirs = testsupport::TestCa::create();
        std::string keys = theirs ? testsupport::readTextFile((*theirs)->caKeyFile()) + "\n--\n" +
                                        testsupport::readTextFile((*theirs)->serverKeyFile())
                                  : std::string();
        // One write must take all the text. A short write, or the empty string left by a failed
        // create, makes the child exit with 1. Leaving through _exit runs no destructors, so the
        // inherited copy of mine does not clean up behind the parent's back.
        const bool sent = ::write(out[1], keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
        ::_exit(sent && !keys.empty() ? 0 : 1);
    }
    ::close(out[1]);
    std::string theirs;
    char buffer[4096];
    // Reads until the pipe reports its end. That needs every write end closed, so without the
    // parent's own close above this loop would wait forever.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) theirs.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe could not exit, and the two
    // would wait for each other.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // theirs holds the other CA's key and its server key, so each search compares one of our keys
    // with both.
    EXPECT_EQ(theirs.find(myKey), std::string::npos);
    EXPECT_EQ(theirs.find(myServerKey), std::string::npos);
}

TEST(TestCa, FingerprintsAreSha256OfTheDerCertificates) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    for (const auto& [file, hex] : {std::pair{(*ca)->caCertFile(), (*ca)->caSha256Hex()},
                                    std::pair{(*ca)->foreignCaCertFile(), (*ca)->foreignCaSha256Hex()}}) {
        Cert cert = readCert(file);
        ASSERT_TRUE(cert);
        // Starting from null makes i2d_X509 allocate the buffer, which then has to be released
        // with OPENSSL_free.
        unsigned char* der = nullptr;
        const int len = i2d_X509(cert.get(), &der);
        ASSERT_GT(len, 0);
        unsigned char digest[32];
        unsigned int digestLen = 0;
        EVP_Digest(der, static_cast<size_t>(len), digest, &digestLen, EVP_sha256(), nullptr);
        OPENSSL_free(der);
        // Two hex digits for each of 32 bytes and a closing zero. Each snprintf writes three
        // characters, and the next one overwrites its zero: byte 0 fills places 0 to 2, byte 31
        // places 62 to 64.
        char expected[65];
        for (unsigned i = 0; i < 32; ++i) {
            std::snprintf(expected + 2 * i, 3, "%02x", digest[i]);
        }
        EXPECT_EQ(hex, expected);
    }
    EXPECT_NE((*ca)->caSha256Hex(), (*ca)->foreignCaSha256Hex());
}

}  // namespace
