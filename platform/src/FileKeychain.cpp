#include "platform/FileKeychain.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "QZK1";
constexpr std::string_view kItemSuffix = ".item";
constexpr const char* kKeyFile = ".key";
constexpr const char* kLockFile = ".lock";
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

std::string errnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The account and group, bound to the ciphertext.
std::string associatedData(std::string_view account, std::string_view group) {
    std::string ad(kMagic);
    ad += group;
    ad.push_back('\0');
    ad += account;
    return ad;
}

// Reads a whole small file; errno-style error code on failure.
int readFile(const fs::path& file, std::string& out) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    out.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > (1u << 20)) {
            ::close(fd);
            return EFBIG;
        }
    }
    ::close(fd);
    return 0;
}

bool isItemFile(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > kItemSuffix.size() &&
           name.compare(name.size() - kItemSuffix.size(), kItemSuffix.size(), kItemSuffix) == 0;
}

}  // namespace

bool FileKeychain::holdsItems() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        if (isItemFile(entry.path())) return true;
    }
    return false;
}

FileKeychain::FileKeychain(fs::path folder) : folder_(std::move(folder)) {}

FileKeychain::~FileKeychain() {
    if (!key_.empty()) sodium_memzero(key_.data(), key_.size());
}

fs::path FileKeychain::itemFile(std::string_view account, std::string_view group) const {
    // Names carry no account text: a hash of group and account.
    std::string id(group);
    id.push_back('\0');
    id += account;
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return folder_ / (std::string(hex) + std::string(kItemSuffix));
}

KeychainReply FileKeychain::prepare() {
    if (!key_.empty()) return {};
    if (sodium_init() < 0) return {KeychainStatus::unavailable, "libsodium could not be initialised"};
    if (folder_.empty()) return {KeychainStatus::unavailable, "no folder for the keychain files"};

    std::error_code ec;
    platform::createPrivateFolders(folder_, ec);
    struct stat st {};
    if (::lstat(folder_.c_str(), &st) != 0) return {KeychainStatus::unavailable, errnoText("keychain folder", errno)};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return {KeychainStatus::unavailable, "keychain folder is not a folder of this user"};
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) {
        return {KeychainStatus::unavailable, errnoText("keychain folder mode", errno)};
    }

    auto lock = FileLock::acquire(folder_ / kLockFile);
    if (!lock.ok()) return {KeychainStatus::unavailable, "keychain lock: " + lock.error().message};

    const fs::path keyFile = folder_ / kKeyFile;
    std::string key;
    int error = readFile(keyFile, key);
    if (error == 0 && key.size() != kKeyBytes) {
        // A key file cut short by a crash before any item was written under
        // it protects nothing yet: replace it. With items, it is never
        // replaced: that would make every item unreadable.
        if (holdsItems()) return {KeychainStatus::unavailable, "keychain key file is damaged"};
        error = ENOENT;
    }
    if (error == ENOENT) {
        key.assign(kKeyBytes, '\0');
        randombytes_buf(key.data(), key.size());
        // Whole or not at all: a temporary file, synced, renamed into place.
        if (int written = writeFileAtomically(keyFile, key); written != 0) {
            sodium_memzero(key.data(), key.size());
            return {KeychainStatus::unavailable, errnoText("keychain key file", written)};
        }
    } else if (error != 0) {
        return {KeychainStatus::unavailable, errnoText("keychain key file", error)};
    }
    key_ = std::move(key);
    return {};
}

KeychainData FileKeychain::read(std::string_view account, std::string_view group) {
    std::lock_guard guard(mutex_);
    if (auto ready = prepare(); !ready.ok()) return {ready.status, {}, ready.message};

    std::string bytes;
    int error = readFile(itemFile(account, group), bytes);
    if (error == ENOENT) return {KeychainStatus::notFound, {}, {}};
    if (error != 0) return {KeychainStatus::failed, {}, errnoText("keychain item file", error)};

    if (bytes.size() < kMagic.size() + kNonceBytes + kTagBytes || bytes.compare(0, kMagic.size(), kMagic) != 0) {
        return {KeychainStatus::failed, {}, "keychain item file has an unknown format"};
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.data() + kMagic.size());
    const auto* cipher = nonce + kNonceBytes;
    const std::size_t cipherLength = bytes.size() - kMagic.size() - kNonceBytes;
    const std::string ad = associatedData(account, group);

    std::string plain(cipherLength - kTagBytes, '\0');
    unsigned long long plainLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plainLength,
                                                   nullptr, cipher, cipherLength,
                                                   reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                   nonce, reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
        return {KeychainStatus::failed, {}, "keychain item file failed authentication (altered or foreign)"};
    }
    plain.resize(plainLength);
    return {KeychainStatus::success, std::move(plain), {}};
}

KeychainReply FileKeychain::write(std::string_view account, std::string_view group, std::string_view data) {
    std::lock_guard guard(mutex_);
    if (auto ready = prepare(); !ready.ok()) return ready;

    std::string out(kMagic);
    out.resize(kMagic.size() + kNonceBytes + data.size() + kTagBytes);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kMagic.size());
    randombytes_buf(nonce, kNonceBytes);
    const std::string ad = associatedData(account, group);
    unsigned long long cipherLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &cipherLength,
                                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                               reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                               nonce, reinterpret_cast<const unsigned char*>(key_.data()));
    out.resize(kMagic.size() + kNonceBytes + cipherLength);

    auto lock = FileLock::acquire(folder_ / kLockFile);
    if (!lock.ok()) return {KeychainStatus::unavailable, "keychain lock: " + lock.error().message};
    if (int error = writeFileAtomically(itemFile(account, group), out); error != 0) {
        return {KeychainStatus::failed, errnoText("keychain item file", error)};
    }
    return {};
}

KeychainReply FileKeychain::remove(std::string_view account, std::string_view group) {
    std::lock_guard guard(mutex_);
    if (auto ready = prepare(); !ready.ok()) return ready;
    auto lock = FileLock::acquire(folder_ / kLockFile);
    if (!lock.ok()) return {KeychainStatus::unavailable, "keychain lock: " + lock.error().message};
    if (::unlink(itemFile(account, group).c_str()) != 0) {
        if (errno == ENOENT) return {KeychainStatus::notFound, {}};
        return {KeychainStatus::failed, errnoText("keychain item file", errno)};
    }
    return {};
}

KeychainReply FileKeychain::removeAllExcept(const std::vector<KeychainItemName>& keep) {
    std::lock_guard guard(mutex_);
    if (auto ready = prepare(); !ready.ok()) return ready;
    auto lock = FileLock::acquire(folder_ / kLockFile);
    if (!lock.ok()) return {KeychainStatus::unavailable, "keychain lock: " + lock.error().message};
    std::vector<fs::path> kept;
    for (const auto& name : keep) kept.push_back(itemFile(name.account, name.group));
    std::error_code ec;
    KeychainReply reply;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        if (!isItemFile(entry.path())) continue;
        if (std::find(kept.begin(), kept.end(), entry.path()) != kept.end()) continue;
        if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) {
            reply = {KeychainStatus::failed, errnoText("keychain item file", errno)};
        }
    }
    if (ec) return {KeychainStatus::failed, "keychain folder: " + ec.message()};
    return reply;
}

}  // namespace platform
