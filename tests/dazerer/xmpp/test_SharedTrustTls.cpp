// The XMPP client's TLS layer against a GnuTLS server session in this
// process (certificates of a test CA): the handshake verifies the server, and
// a connection that ends from inside a write (gloox cleans up when the
// socket write fails, from within the layer's own push) leaves no call on a
// freed session; the layer starts over with a fresh one.
#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <malloc.h>

#include <cstring>
#include <functional>
#include <string>

#include <gloox/tlshandler.h>

#include "SharedTrustTls.h"
#include "testsupport/TestCa.h"

namespace {

// The server's side: a GnuTLS server session on memory buffers.
class MemoryServer {
public:
    explicit MemoryServer(const testsupport::TestCa& ca)
    {
        gnutls_certificate_allocate_credentials(&credentials_);
        gnutls_certificate_set_x509_key_file(credentials_, ca.serverCertFile().c_str(), ca.serverKeyFile().c_str(),
                                             GNUTLS_X509_FMT_PEM);
        gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NONBLOCK);
        gnutls_set_default_priority(session_);
        gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
        gnutls_transport_set_ptr(session_, this);
        gnutls_transport_set_push_function(session_, [](gnutls_transport_ptr_t self, const void* data, size_t size) {
            static_cast<MemoryServer*>(self)->out.append(static_cast<const char*>(data), size);
            return static_cast<ssize_t>(size);
        });
        gnutls_transport_set_pull_function(session_, [](gnutls_transport_ptr_t self, void* data, size_t size) {
            auto* server = static_cast<MemoryServer*>(self);
            if (server->in.empty()) {
                gnutls_transport_set_errno(server->session_, EAGAIN);
                return static_cast<ssize_t>(-1);
            }
            const std::size_t taken = std::min(size, server->in.size());
            std::memcpy(data, server->in.data(), taken);
            server->in.erase(0, taken);
            return static_cast<ssize_t>(taken);
        });
    }
    ~MemoryServer()
    {
        gnutls_deinit(session_);
        gnutls_certificate_free_credentials(credentials_);
    }
    MemoryServer(const MemoryServer&) = delete;
    MemoryServer& operator=(const MemoryServer&) = delete;

    // One step of the server's handshake; true once it is done.
    bool step() { return gnutls_handshake(session_) == GNUTLS_E_SUCCESS; }

    std::string in;
    std::string out;

private:
    gnutls_certificate_credentials_t credentials_ = nullptr;
    gnutls_session_t session_ = nullptr;
};

// What gloox's client is to the layer: it carries the encrypted bytes and
// hears the handshake's result.
struct Wire final : gloox::TLSHandler {
    void handleEncryptedData(const gloox::TLSBase*, const std::string& data) override
    {
        if (server != nullptr) server->in += data;
        ++writes;
        if (onWrite) onWrite();
    }
    void handleDecryptedData(const gloox::TLSBase*, const std::string& data) override { plain += data; }
    void handleHandshakeResult(const gloox::TLSBase*, bool success, gloox::CertInfo& info) override
    {
        handshakes += success ? 1 : 0;
        status = info.status;
    }

    MemoryServer* server = nullptr;
    std::function<void()> onWrite;
    std::string plain;
    int writes = 0;
    int handshakes = 0;
    int status = -1;
};

class SharedTrustTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto made = testsupport::TestCa::create();
        ASSERT_TRUE(made) << made.error();
        ca = std::move(*made).release();
    }
    static void TearDownTestSuite()
    {
        delete ca;
        ca = nullptr;
    }

    // Drives both sides until the layer reports a verified server.
    static bool handshake(duzi::SharedTrustTls& tls, Wire& wire, MemoryServer& server)
    {
        wire.server = &server;
        tls.handshake();
        for (int turn = 0; turn < 20 && wire.handshakes == 0; ++turn) {
            server.step();
            if (!server.out.empty()) {
                const std::string reply = std::move(server.out);
                server.out.clear();
                tls.decrypt(reply);
            }
        }
        return wire.handshakes == 1;
    }

    static inline testsupport::TestCa* ca = nullptr;
};

TEST_F(SharedTrustTlsTest, AConnectionEndedFromInsideAWriteStartsOverWithAFreshSession)
{
    // Freed memory is overwritten, so a call left on a freed session fails
    // at once instead of reading what happened to stay there.
    mallopt(M_PERTURB, 0xA5);
    Wire wire;
    duzi::SharedTrustTls tls(&wire, "localhost");
    ASSERT_TRUE(tls.init(gloox::EmptyString, gloox::EmptyString, {ca->caCertFile().string()}));
    MemoryServer first(*ca);
    ASSERT_TRUE(handshake(tls, wire, first));
    EXPECT_EQ(wire.status, gloox::CertOk);
    EXPECT_TRUE(tls.isSecure());

    // The socket write fails: gloox ends the connection from inside push.
    wire.onWrite = [&] { tls.cleanup(); };
    const int writesBefore = wire.writes;
    EXPECT_FALSE(tls.encrypt(std::string(40000, 'x')));  // several records
    EXPECT_EQ(wire.writes, writesBefore + 1) << "nothing more goes out on the ended connection";
    EXPECT_FALSE(tls.isSecure());

    // The next connection handshakes on a fresh session.
    wire.onWrite = nullptr;
    wire.handshakes = 0;
    MemoryServer second(*ca);
    ASSERT_TRUE(handshake(tls, wire, second));
    EXPECT_TRUE(tls.isSecure());
    mallopt(M_PERTURB, 0);
}

}  // namespace
