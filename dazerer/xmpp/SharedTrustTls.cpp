#include "SharedTrustTls.h"

#include <gnutls/x509.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "dazerer/Logger.h"

namespace duzi {

// The system's trust store and the given CA files, parsed.
class TrustAnchors {
public:
    explicit TrustAnchors(const gloox::StringList& caFiles)
    {
        if (gnutls_certificate_allocate_credentials(&credentials_) < 0) {
            credentials_ = nullptr;
            return;
        }
        if (gnutls_certificate_set_x509_system_trust(credentials_) < 0) {
            LOGGER(WARNING, "TLS: the system's trust store could not be read");
        }
        for (const auto& file : caFiles) {
            if (gnutls_certificate_set_x509_trust_file(credentials_, file.c_str(), GNUTLS_X509_FMT_PEM) < 0) {
                LOGGER(WARNING, "TLS: a configured CA file could not be read");
            }
        }
    }
    ~TrustAnchors()
    {
        if (credentials_ != nullptr) {
            gnutls_certificate_free_credentials(credentials_);
        }
    }
    TrustAnchors(const TrustAnchors&) = delete;
    TrustAnchors& operator=(const TrustAnchors&) = delete;

    gnutls_certificate_credentials_t credentials() const { return credentials_; }

private:
    gnutls_certificate_credentials_t credentials_ = nullptr;
};

namespace {

// A CA file as it stands on disk: a file replaced or rewritten is read again.
struct CaFileState {
    std::string path;
    std::int64_t size = -1;
    std::int64_t modifiedNs = -1;
    bool operator==(const CaFileState&) const = default;
};

std::vector<CaFileState> stateOf(const gloox::StringList& caFiles)
{
    std::vector<CaFileState> states;
    for (const auto& path : caFiles) {
        CaFileState state{path};
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            state.size = info.st_size;
            state.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
        states.push_back(std::move(state));
    }
    return states;
}

// The anchors of the latest CA files asked for, shared by the handshakes
// that run at the same time. Nothing keeps them between handshakes: parsed,
// the system's store is megabytes of heap, and a connection needs it only
// until the server's certificate is verified, so an idle client holds none.
std::shared_ptr<const TrustAnchors> anchorsFor(const gloox::StringList& caFiles)
{
    static std::mutex lock;
    static std::vector<CaFileState> cachedFiles;
    static std::weak_ptr<const TrustAnchors> cached;
    auto files = stateOf(caFiles);
    std::lock_guard<std::mutex> guard(lock);
    auto anchors = cached.lock();
    if (!anchors || cachedFiles != files) {
        anchors = std::make_shared<const TrustAnchors>(caFiles);
        cached = anchors;
        cachedFiles = std::move(files);
    }
    return anchors;
}

// Forward secrecy, no SSL 3.0, every TLS version and curve the library
// offers at 128-bit security or more.
constexpr const char* kPriorities = "SECURE128:+PFS:+VERS-TLS-ALL:-VERS-SSL3.0:+SIGN-ALL:+CURVE-ALL";

// gnutls_handshake and gnutls_record_* ask to be called again on these.
bool retryable(long code) { return code == GNUTLS_E_AGAIN || code == GNUTLS_E_INTERRUPTED; }

} // namespace

class SharedTrustTls::SessionCall {
public:
    explicit SessionCall(SharedTrustTls& tls) : tls_(tls) { ++tls_.sessionCalls_; }
    ~SessionCall()
    {
        if (--tls_.sessionCalls_ == 0 && tls_.endPending_) {
            tls_.endPending_ = false;
            tls_.cleanup();
        }
    }
    SessionCall(const SessionCall&) = delete;
    SessionCall& operator=(const SessionCall&) = delete;

private:
    SharedTrustTls& tls_;
};

SharedTrustTls::SharedTrustTls(gloox::TLSHandler* handler, const std::string& server) : TLSBase(handler, server) {}

SharedTrustTls::~SharedTrustTls()
{
    endSession();
    if (bare_ != nullptr) {
        gnutls_certificate_free_credentials(bare_);
    }
}

bool SharedTrustTls::init(const std::string&, const std::string&, const gloox::StringList& cacerts)
{
    if (!cacerts.empty()) {
        setCACerts(cacerts);
    }
    if (session_ != nullptr) {
        return true;
    }
    if (gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NONBLOCK) != GNUTLS_E_SUCCESS) {
        session_ = nullptr;
        return false;
    }
    if (gnutls_priority_set_direct(session_, kPriorities, nullptr) != GNUTLS_E_SUCCESS) {
        endSession();
        return false;
    }
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_push_function(session_, push);
    gnutls_transport_set_pull_function(session_, pull);
    // Without it the library waits on the transport pointer as on a socket.
    gnutls_transport_set_pull_timeout_function(session_, pullReady);
    anchorsBound_ = false;
    m_valid = true;
    return true;
}

void SharedTrustTls::setCACerts(const gloox::StringList& cacerts)
{
    // Only before a handshake: the session reads its anchors when it starts.
    if (anchorsBound_ && cacerts == m_cacerts) {
        return;
    }
    m_cacerts = cacerts;
    anchors_.reset();
}

void SharedTrustTls::endSession()
{
    if (session_ != nullptr) {
        gnutls_deinit(session_);
        session_ = nullptr;
    }
    anchors_.reset();
    anchorsBound_ = false;
    received_.clear();
    m_secure = false;
    m_valid = false;
    ++generation_;
}

void SharedTrustTls::cleanup()
{
    // Asked for from inside a call on the session: freeing it now would
    // leave that call on freed memory.
    if (sessionCalls_ > 0) {
        endPending_ = true;
        return;
    }
    // The next connection starts a fresh session with the same anchors.
    endSession();
    init();
}

bool SharedTrustTls::handshake()
{
    if (m_handler == nullptr || (session_ == nullptr && !init())) {
        return false;
    }
    if (!anchorsBound_) {
        if (!anchors_) {
            anchors_ = anchorsFor(m_cacerts);
        }
        if (anchors_->credentials() == nullptr ||
            gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, anchors_->credentials()) != GNUTLS_E_SUCCESS) {
            return refuse();
        }
        anchorsBound_ = true;
    }
    const std::uint64_t generation = generation_;
    int code = 0;
    {
        SessionCall call(*this);
        code = gnutls_handshake(session_);
        // A warning alert is no failure: the handshake goes on.
        for (int turn = 0; code < 0 && !retryable(code) && gnutls_error_is_fatal(code) == 0 && turn < 8 &&
                           !endPending_;
             ++turn) {
            code = gnutls_handshake(session_);
        }
    }
    if (generation != generation_) {
        // The connection ended while the handshake wrote to it.
        return false;
    }
    if (retryable(code)) {
        return true;
    }
    if (code < 0) {
        return refuse();
    }
    m_secure = true;
    fillCertInfo();
    dropAnchors();
    m_handler->handleHandshakeResult(this, true, m_certInfo);
    return true;
}

void SharedTrustTls::dropAnchors()
{
    // The session keeps a pointer to its credentials: it gets ones without
    // anchors before the parsed store goes. A renegotiation the server may
    // ask for later then finds no anchor and fails, which ends the
    // connection; the next connection parses the store again.
    if (session_ != nullptr && anchorsBound_) {
        if (bare_ == nullptr && gnutls_certificate_allocate_credentials(&bare_) < 0) {
            bare_ = nullptr;
            return;
        }
        if (gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, bare_) != GNUTLS_E_SUCCESS) {
            return;
        }
    }
    const bool last = anchors_.use_count() == 1;
    anchors_.reset();
    if (last) {
        // The store is tens of thousands of small blocks; freed, they stay
        // in the allocator's free lists and in the process's memory unless
        // their pages are given back.
        malloc_trim(0);
    }
}

bool SharedTrustTls::refuse()
{
    m_valid = false;
    m_certInfo = gloox::CertInfo{};
    m_certInfo.status = gloox::CertInvalid;
    m_handler->handleHandshakeResult(this, false, m_certInfo);
    return false;
}

bool SharedTrustTls::encrypt(const std::string& data)
{
    if (!m_secure) {
        handshake();
        return true;
    }
    const std::uint64_t generation = generation_;
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t written = 0;
        {
            SessionCall call(*this);
            written = gnutls_record_send(session_, data.data() + sent, data.size() - sent);
        }
        if (generation != generation_) {
            // The write failed at the socket and the connection ended.
            return false;
        }
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (!retryable(written)) {
            return false;
        }
    }
    return true;
}

int SharedTrustTls::decrypt(const std::string& data)
{
    received_ += data;
    const std::uint64_t generation = generation_;
    if (!m_secure) {
        handshake();
        if (!m_secure || generation != generation_) {
            return static_cast<int>(data.size());
        }
    }
    int total = 0;
    std::size_t pendingAtAgain = std::string::npos;
    char buffer[16384];
    while (generation == generation_ && session_ != nullptr) {
        ssize_t got = 0;
        {
            SessionCall call(*this);
            got = gnutls_record_recv(session_, buffer, sizeof buffer);
        }
        if (generation != generation_) {
            break;
        }
        if (got > 0) {
            total += static_cast<int>(got);
            if (m_handler != nullptr) {
                m_handler->handleDecryptedData(this, std::string(buffer, static_cast<std::size_t>(got)));
            }
        } else if (got == GNUTLS_E_INTERRUPTED) {
            continue;
        } else if (got == GNUTLS_E_AGAIN) {
            // Also returned after a message of the protocol's own (a TLS 1.3
            // session ticket): records may follow in what has arrived.
            if (received_.empty() || received_.size() == pendingAtAgain) {
                break;
            }
            pendingAtAgain = received_.size();
        } else if (got == 0 || gnutls_error_is_fatal(static_cast<int>(got)) != 0) {
            break;
        }
    }
    return total;
}

bool SharedTrustTls::hasChannelBinding() const { return !channelBinding().empty(); }

const std::string SharedTrustTls::channelBinding() const
{
    // "tls-unique", the binding gloox names; TLS 1.3 has none.
    gnutls_datum_t binding{};
    if (!m_secure || session_ == nullptr ||
        gnutls_session_channel_binding(session_, GNUTLS_CB_TLS_UNIQUE, &binding) != GNUTLS_E_SUCCESS) {
        return gloox::EmptyString;
    }
    std::string text(reinterpret_cast<const char*>(binding.data), binding.size);
    gnutls_free(binding.data);
    return text;
}

void SharedTrustTls::fillCertInfo()
{
    m_certInfo = gloox::CertInfo{};
    unsigned int verdict = 0;
    int status = 0;
    if (gnutls_certificate_verify_peers2(session_, &verdict) < 0) {
        status |= gloox::CertInvalid;
    }
    static const std::pair<unsigned int, int> kVerdicts[] = {
        {GNUTLS_CERT_INVALID, gloox::CertInvalid},         {GNUTLS_CERT_SIGNER_NOT_FOUND, gloox::CertSignerUnknown},
        {GNUTLS_CERT_REVOKED, gloox::CertRevoked},         {GNUTLS_CERT_SIGNER_NOT_CA, gloox::CertSignerNotCa},
        {GNUTLS_CERT_EXPIRED, gloox::CertExpired},         {GNUTLS_CERT_NOT_ACTIVATED, gloox::CertNotActive},
    };
    for (const auto& [flag, certStatus] : kVerdicts) {
        if ((verdict & flag) != 0) {
            status |= certStatus;
        }
    }
    unsigned int count = 0;
    const gnutls_datum_t* peers = gnutls_certificate_get_peers(session_, &count);
    gnutls_x509_crt_t leaf = nullptr;
    if (peers == nullptr || count == 0 || gnutls_x509_crt_init(&leaf) < 0) {
        leaf = nullptr;
        status |= gloox::CertInvalid;
    } else if (gnutls_x509_crt_import(leaf, &peers[0], GNUTLS_X509_FMT_DER) < 0) {
        status |= gloox::CertInvalid;
    } else {
        const time_t now = time(nullptr);
        const time_t from = gnutls_x509_crt_get_activation_time(leaf);
        const time_t to = gnutls_x509_crt_get_expiration_time(leaf);
        if (from == static_cast<time_t>(-1) || to == static_cast<time_t>(-1)) {
            status |= gloox::CertInvalid;
        }
        if (from > now) {
            status |= gloox::CertNotActive;
        }
        if (to < now) {
            status |= gloox::CertExpired;
        }
        m_certInfo.date_from = static_cast<int>(from);
        m_certInfo.date_to = static_cast<int>(to);
        char name[256] = {};
        std::size_t size = sizeof(name) - 1;
        if (gnutls_x509_crt_get_issuer_dn(leaf, name, &size) == GNUTLS_E_SUCCESS) {
            m_certInfo.issuer.assign(name, std::strlen(name));
        }
        size = sizeof(name) - 1;
        std::memset(name, 0, sizeof(name));
        if (gnutls_x509_crt_get_dn(leaf, name, &size) == GNUTLS_E_SUCCESS) {
            m_certInfo.server.assign(name, std::strlen(name));
        }
        if (gnutls_x509_crt_check_hostname(leaf, m_server.c_str()) == 0) {
            status |= gloox::CertWrongPeer;
        }
    }
    if (leaf != nullptr) {
        gnutls_x509_crt_deinit(leaf);
    }
    m_certInfo.status = status;
    m_certInfo.chain = (status & (gloox::CertInvalid | gloox::CertSignerUnknown | gloox::CertSignerNotCa)) == 0;
    if (const char* protocol = gnutls_protocol_get_name(gnutls_protocol_get_version(session_))) {
        m_certInfo.protocol = protocol;
    }
    if (const char* cipher = gnutls_cipher_get_name(gnutls_cipher_get(session_))) {
        m_certInfo.cipher = cipher;
    }
    if (const char* mac = gnutls_mac_get_name(gnutls_mac_get(session_))) {
        m_certInfo.mac = mac;
    }
    m_certInfo.compression = "NULL";
}

ssize_t SharedTrustTls::pull(gnutls_transport_ptr_t self, void* data, size_t size)
{
    auto* tls = static_cast<SharedTrustTls*>(self);
    if (tls->received_.empty()) {
        gnutls_transport_set_errno(tls->session_, EAGAIN);
        return -1;
    }
    const std::size_t taken = std::min(size, tls->received_.size());
    std::memcpy(data, tls->received_.data(), taken);
    tls->received_.erase(0, taken);
    return static_cast<ssize_t>(taken);
}

int SharedTrustTls::pullReady(gnutls_transport_ptr_t self, unsigned int)
{
    // Whatever has arrived is here already: nothing more comes while waiting.
    return static_cast<SharedTrustTls*>(self)->received_.empty() ? 0 : 1;
}

ssize_t SharedTrustTls::push(gnutls_transport_ptr_t self, const void* data, size_t size)
{
    auto* tls = static_cast<SharedTrustTls*>(self);
    // Nothing more goes out on a connection that has ended.
    if (tls->m_handler != nullptr && !tls->endPending_) {
        tls->m_handler->handleEncryptedData(tls, std::string(static_cast<const char*>(data), size));
    }
    return static_cast<ssize_t>(size);
}

} // namespace duzi
