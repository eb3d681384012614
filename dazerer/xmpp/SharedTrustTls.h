#pragma once
// The XMPP client's TLS layer on GnuTLS, with trust anchors held only while
// a handshake needs them.
//
// gloox's own GnuTLS client parses the whole system trust store (a few
// megabytes of certificate structures) for each client, parses it again
// when a connection ends, and never frees the second copy: every reconnect
// kept one more store. Here the anchors (the system's and the configured CA
// files) are parsed for a handshake, shared by the handshakes running at the
// same time, and freed once the server's certificate is verified.

#include <gnutls/gnutls.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gloox/tlsbase.h>

namespace duzi {

class TrustAnchors;

class SharedTrustTls final : public gloox::TLSBase {
public:
    // `server` is the name the server's certificate must carry.
    SharedTrustTls(gloox::TLSHandler* handler, const std::string& server);
    ~SharedTrustTls() override;
    SharedTrustTls(const SharedTrustTls&) = delete;
    SharedTrustTls& operator=(const SharedTrustTls&) = delete;

    bool init(const std::string& clientKey = gloox::EmptyString, const std::string& clientCerts = gloox::EmptyString,
              const gloox::StringList& cacerts = gloox::StringList()) override;
    bool encrypt(const std::string& data) override;
    int decrypt(const std::string& data) override;
    void cleanup() override;
    bool handshake() override;
    bool hasChannelBinding() const override;
    const std::string channelBinding() const override;
    void setCACerts(const gloox::StringList& cacerts) override;
    // Client certificates are not used by this program.
    void setClientCert(const std::string&, const std::string&) override {}

private:
    void endSession();
    // Marks a GnuTLS call on the session. Its transport callbacks may end
    // the connection (a write that fails makes gloox clean up from inside
    // push), so an end asked for during the call waits until it returns.
    class SessionCall;
    // Reports a failed handshake.
    bool refuse();
    void fillCertInfo();
    // Hands the session credentials without anchors and lets the parsed
    // anchors go.
    void dropAnchors();
    static ssize_t pull(gnutls_transport_ptr_t self, void* data, size_t size);
    static int pullReady(gnutls_transport_ptr_t self, unsigned int waitMs);
    static ssize_t push(gnutls_transport_ptr_t self, const void* data, size_t size);

    gnutls_session_t session_ = nullptr;
    std::shared_ptr<const TrustAnchors> anchors_;
    // Credentials without anchors for an established session.
    gnutls_certificate_credentials_t bare_ = nullptr;
    bool anchorsBound_ = false;
    std::string received_;
    // Counts ended sessions: a handler called from here may end the session
    // (a refused certificate disconnects), after which it is not touched.
    std::uint64_t generation_ = 0;
    int sessionCalls_ = 0;
    bool endPending_ = false;
};

} // namespace duzi
