#include "BoundedClient.h"

#include <csignal>
#include <mutex>

namespace duzi {

namespace {

// gloox writes to its socket without MSG_NOSIGNAL, from whichever thread
// sends: a write after the server dropped the connection would end the
// whole process with SIGPIPE instead of failing with EPIPE, which the
// client handles as a lost connection. A handler the host installed stays.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

} // namespace

BoundedClient::BoundedClient(const gloox::JID& jid, const std::string& password, StanzaLimits limits,
                             Refusal refusal)
    : gloox::Client(jid, password), bounds_(limits), refusal_(std::move(refusal))
{
    ignoreBrokenPipes();
    setCompression(false);
    logInstance().registerLogHandler(gloox::LogLevelError, gloox::LogAreaClassClientbase, this);
}

BoundedClient::~BoundedClient()
{
    logInstance().removeLogHandler(this);
}

void BoundedClient::handleLog(gloox::LogLevel, gloox::LogArea, const std::string& message)
{
    // The message goes on to quote the server's bytes: only the fact is kept.
    if (message.rfind("parse error", 0) == 0) {
        parserFailed_ = true;
    }
}

// The three ways into the parser: plain bytes before TLS, decrypted bytes
// after it, and bytes handed in whole (processReceivedRawXml). Each byte
// passes the bounds exactly once, in stream order.
void BoundedClient::handleReceivedData(const gloox::ConnectionBase* connection, const std::string& data)
{
    const bool plain = !(m_encryption && m_encryptionActive) && !(m_compression && m_compressionActive);
    if (plain && !admit(data)) {
        return;
    }
    gloox::Client::handleReceivedData(connection, data);
}

void BoundedClient::handleDecryptedData(const gloox::TLSBase* base, const std::string& data)
{
    const bool plain = !(m_compression && m_compressionActive);
    if (plain && !admit(data)) {
        return;
    }
    gloox::Client::handleDecryptedData(base, data);
}

void BoundedClient::handleDecompressedData(const std::string& data)
{
    if (admit(data)) {
        gloox::Client::handleDecompressedData(data);
    }
}

bool BoundedClient::admit(const std::string& data)
{
    if (refused_ || parserFailed_) {
        return false;
    }
    if (bounds_.scan(data) == StanzaBounds::Verdict::fits) {
        return true;
    }
    refused_ = true;
    if (refusal_) {
        refusal_(bounds_);
    }
    disconnect();
    return false;
}

} // namespace duzi
