/*
 * Builds a throwaway certificate authority for tests: a CA, a localhost server certificate signed
 * by it, and a second, unrelated CA, all written as PEM files into a temporary folder.
 * Certificates are made anew for each object, but the costly RSA keys are reused. They come from
 * sets returned by destroyed objects of this process, then from a pool on disk guarded by file
 * locks, and only then from fresh generation. A key set belongs to one live object at a time, and
 * the destructor hands it back to the process.
 */
#include "testsupport/TestCa.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace testsupport {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// ERR_get_error removes what it returns, so this empties the calling thread's error queue and a
// later failure does not report old entries.
std::string opensslError(const std::string& what) {
    std::string text = what;
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += "; ";
        text += buf;
    }
    return text;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code its certificates: "hash" reads the subject's public
    // key, "keyid" the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
        return false;
    }
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so the extension made here is freed whether or not adding it
    // worked.
    X509_EXTENSION_free(ext);
    return ok;
}

struct Extension {
    int nid;
    const char* value;
};

// A certificate for `key` named `commonName`, signed by issuerKey (itself
// when issuer is null).
Result<Cert> makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                             std::initializer_list<Extension> extensions) {
    Cert cert(X509_new());
    if (!cert) {
        return Error{opensslError("X509_new")};
    }
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        return Error{opensslError("RAND_bytes")};
    }
    serial[0] &= 0x7f;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago, which tolerates clocks that differ a little, until two days (172800
    // seconds) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Calvoria tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // For a self-signed certificate the signer is the certificate itself, so its subject must be
    // complete before it is copied as the issuer. The public key must be set by now too, as the
    // key identifier is hashed from it.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto& ext : extensions) {
        if (!addExtension(cert.get(), signer, ext.nid, ext.value)) {
            return Error{opensslError(std::string("certificate extension ") + ext.value)};
        }
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
        return Error{opensslError("X509_sign")};
    }
    return cert;
}

Result<Key> makeKey() {
    Key key(EVP_RSA_gen(2048));
    if (!key) {
        return Error{opensslError("RSA key generation")};
    }
    return key;
}

Result<Cert> makeCa(EVP_PKEY* key, const char* commonName) {
    return makeCertificate(key, commonName, nullptr, nullptr,
                           {{NID_basic_constraints, "critical,CA:TRUE"},
                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                            {NID_subject_key_identifier, "hash"}});
}

// Either pointer may be null, and that part is left out. A file that holds a private key gets mode
// 0600, a certificate alone 0644.
Status writePem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    const bool ok = bio && (cert == nullptr || PEM_write_bio_X509(bio.get(), cert) == 1) &&
                    (key == nullptr ||
                     PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    if (!ok) {
        return Error{opensslError("PEM encoding for " + file.string())};
    }
    // The memory stays owned by the BIO, so it has to be written out before bio goes out of scope.
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return writeTextFile(file, std::string_view(data, static_cast<std::size_t>(len)), key != nullptr ? 0600 : 0644);
}

Result<std::string> derSha256Hex(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &len) != 1) {
        return Error{opensslError("X509_digest")};
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // High half first: the byte 0xa7 becomes "a7", and the 32 bytes of SHA-256 give 64 characters.
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

}  // namespace

// The three private keys one TestCa needs: ca signs, server is certified by it, and foreign
// belongs to the unrelated CA. They travel as one unit between objects, the spare list and the
// disk pool.
struct TestCa::KeySet {
    Key ca, server, foreign;
};

namespace {

// RSA key generation is most of a CA's cost (about 0.7 s of processor time
// for the three keys), and test programs make a CA for every test case. The
// key sets of CAs that are gone wait here for the next CA of the process;
// never freed, so a CA destroyed at exit still finds it.
std::mutex spareKeysMutex;
std::vector<std::unique_ptr<TestCa::KeySet>>& spareKeys() {
    static auto* spare = new std::vector<std::unique_ptr<TestCa::KeySet>>();
    return *spare;
}

}  // namespace

TestCa::TestCa(TempDir dir) : dir_(std::move(dir)) {}

// An object whose creation failed before it got keys has none to return. Keys that came from the
// disk pool go to the spare list as well; their file lock is still held by this process, so no
// other process can take them meanwhile.
TestCa::~TestCa() {
    if (keys_) {
        std::lock_guard lock(spareKeysMutex);
        spareKeys().push_back(std::move(keys_));
    }
}

namespace {

Result<std::unique_ptr<TestCa::KeySet>> generateKeys() {
    // The three keys are made side by side.
    auto pendingServerKey = std::async(std::launch::async, makeKey);
    // Each makeKey turns its OpenSSL errors into text on its own thread, which matters because the
    // error queue is per thread and could not be read from here.
    auto pendingForeignKey = std::async(std::launch::async, makeKey);
    auto caKey = makeKey();
    auto serverKey = pendingServerKey.get();
    auto foreignKey = pendingForeignKey.get();
    if (!caKey || !serverKey || !foreignKey) {
        return Error{!caKey ? caKey.error() : !serverKey ? serverKey.error() : foreignKey.error()};
    }
    auto keys = std::make_unique<TestCa::KeySet>();
    keys->ca = std::move(caKey).value();
    keys->server = std::move(serverKey).value();
    keys->foreign = std::move(foreignKey).value();
    return keys;
}

// Gives null for a missing, empty or unparsable file alike; the caller then treats the set as not
// yet made.
Key readKey(const std::filesystem::path& file) {
    const std::string text = readTextFile(file);
    if (text.empty()) {
        return nullptr;
    }
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Most test processes make one CA or two, so the spare sets of one process
// alone save little. Key sets on disk serve every test process of the
// user, one process at a time: a process holds a set's lock from its first
// use until it exits, so CAs alive at once, in any processes, still never
// share a key. A set is made when first taken and kept for later runs.
constexpr int kPoolSets = 256;

std::optional<std::filesystem::path> keyPoolDir() {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec) / ("calvoria-test-keys-" + std::to_string(::getuid()));
    if (ec) {
        return std::nullopt;
    }
    ::mkdir(dir.c_str(), 0700);
    // The result of mkdir is not looked at, since the folder usually exists already; the checks
    // below decide. lstat does not follow a symbolic link, so a link fails the folder test. For
    // the mode, 0700 & 077 is 0 and passes, while 0755 & 077 leaves 055 and is refused.
    struct stat st {};
    // Only a folder of this user that nobody else may write.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return dir;
}

// Walks the numbered sets and takes the first whose lock is free. Null means no pool folder, no
// free set or a failed generation, and takeKeys then generates keys outside the pool.
std::unique_ptr<TestCa::KeySet> takePooledKeys() {
    static const auto dir = keyPoolDir();
    if (!dir) {
        return nullptr;
    }
    for (int set = 0; set < kPoolSets; ++set) {
        const auto name = std::to_string(set);
        // The lock belongs to this open file description. O_CLOEXEC keeps a program started by the
        // test from inheriting the descriptor and holding the set after this process has ended.
        const int fd = ::open((*dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            continue;
        }
        // LOCK_NB moves on to the next set instead of waiting for another process to end. A second
        // open in this same process conflicts as well, so two CAs alive here get different sets.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // The lock stays held (its descriptor open) until the process ends.
        const std::array<std::filesystem::path, 3> files{*dir / (name + "-ca.key"), *dir / (name + "-server.key"),
                                                        *dir / (name + "-foreign.key")};
        auto keys = std::make_unique<TestCa::KeySet>();
        keys->ca = readKey(files[0]);
        keys->server = readKey(files[1]);
        keys->foreign = readKey(files[2]);
        // One unreadable key is enough to make the whole set again, which overwrites all three
        // files.
        if (keys->ca && keys->server && keys->foreign) {
            return keys;
        }
        auto made = generateKeys();
        if (!made) {
            return nullptr;
        }
        // A set that cannot be written is made again by its next user.
        for (std::size_t i = 0; i < files.size(); ++i) {
            EVP_PKEY* key = i == 0 ? (*made)->ca.get() : i == 1 ? (*made)->server.get() : (*made)->foreign.get();
            // A failed write only costs the reuse: the keys in memory are good for this CA, so the
            // problem is printed and not returned.
            if (auto written = writePem(files[i], nullptr, key); !written) {
                std::fprintf(stderr, "TestCa: key set %d not kept: %s\n", set, written.error().c_str());
                break;
            }
        }
        return std::move(made).value();
    }
    return nullptr;
}

}  // namespace

// Tries the cheapest source first. The mutex is released before the disk pool or generation is
// tried, so other threads can still take or return spare sets during that slow work.
Result<std::unique_ptr<TestCa::KeySet>> TestCa::takeKeys() {
    {
        std::lock_guard lock(spareKeysMutex);
        auto& spare = spareKeys();
        if (!spare.empty()) {
            auto keys = std::move(spare.back());
            spare.pop_back();
            return keys;
        }
    }
    if (auto pooled = takePooledKeys()) {
        return pooled;
    }
    return generateKeys();
}

// Any early return destroys the half-built object, which removes its folder and puts its keys, if
// it has them yet, on the spare list.
Result<std::unique_ptr<TestCa>> TestCa::create() {
    auto dir = TempDir::create("ca");
    if (!dir) {
        return Error{dir.error()};
    }
    std::unique_ptr<TestCa> ca(new TestCa(std::move(dir).value()));
    auto keys = takeKeys();
    if (!keys) {
        return Error{keys.error()};
    }
    ca->keys_ = std::move(keys).value();
    // These pointers only borrow; keys_ keeps ownership, and the keys stay valid as long as the
    // object holds the set.
    EVP_PKEY* const caKey = ca->keys_->ca.get();
    EVP_PKEY* const serverKey = ca->keys_->server.get();
    EVP_PKEY* const foreignKey = ca->keys_->foreign.get();
    auto caCert = makeCa(caKey, "Calvoria Test CA");
    if (!caCert) {
        return Error{caCert.error()};
    }
    auto foreignCert = makeCa(foreignKey, "Foreign Test CA");
    if (!foreignCert) {
        return Error{foreignCert.error()};
    }
    auto serverCert = makeCertificate(serverKey, "localhost", caCert->get(), caKey,
                                      {{NID_basic_constraints, "critical,CA:FALSE"},
                                       {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                       {NID_ext_key_usage, "serverAuth,clientAuth"},
                                       {NID_subject_key_identifier, "hash"},
                                       {NID_authority_key_identifier, "keyid:always"},
                                       {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"}});
    if (!serverCert) {
        return Error{serverCert.error()};
    }

    ca->caCert_ = ca->dir_.file("ca.pem");
    ca->caKey_ = ca->dir_.file("ca.key");
    ca->serverCert_ = ca->dir_.file("server.pem");
    ca->serverKey_ = ca->dir_.file("server.key");
    ca->foreignCaCert_ = ca->dir_.file("foreign-ca.pem");
    // The list is built in full before the loop starts, so all five files are attempted even if an
    // early one fails, and the first error is reported.
    for (const Status& written : {writePem(ca->caCert_, caCert->get(), nullptr),
                                  writePem(ca->caKey_, nullptr, caKey),
                                  writePem(ca->serverCert_, serverCert->get(), nullptr),
                                  writePem(ca->serverKey_, nullptr, serverKey),
                                  writePem(ca->foreignCaCert_, foreignCert->get(), nullptr)}) {
        if (!written) {
            return Error{"TestCa: " + written.error()};
        }
    }
    auto caHash = derSha256Hex(caCert->get());
    auto foreignHash = derSha256Hex(foreignCert->get());
    if (!caHash || !foreignHash) {
        return Error{!caHash ? caHash.error() : foreignHash.error()};
    }
    ca->caSha256_ = *caHash;
    ca->foreignCaSha256_ = *foreignHash;
    return ca;
}

}  // namespace testsupport
