#include "BoundedClient.h"

#include <csignal>
#include <mutex>

#include <gloox/tag.h>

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

bool isForeignRosterPush(const gloox::Tag& tag, const gloox::JID& own)
{
    if (tag.name() != "iq" || tag.findAttribute("type") != "set" ||
        !tag.hasChild("query", "xmlns", gloox::XMLNS_ROSTER)) {
        return false;
    }
    const std::string& from = tag.findAttribute("from");
    return !from.empty() && gloox::JID(from).bare() != own.bare();
}

} // namespace

BoundedClient::BoundedClient(const gloox::JID& jid, const std::string& password, StanzaLimits limits,
                             Refusal refusal, Repair repair, ForeignRosterPush foreignRosterPush, Drop drop)
    : gloox::Client(jid, password), bounds_(limits), refusal_(std::move(refusal)), repair_(std::move(repair)),
      foreignRosterPush_(std::move(foreignRosterPush)), drop_(std::move(drop))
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

template <typename HandOn>
void BoundedClient::admit(const std::string& data, HandOn handOn)
{
    if (refused_ || parserFailed_) {
        return;
    }
    std::string parserBytes;
    parserBytes.reserve(data.size());
    const std::size_t replacedBefore = bounds_.replaced();
    const std::size_t droppedBefore = bounds_.dropped();
    const bool fits = bounds_.scan(data, parserBytes) == StanzaBounds::Verdict::fits;
    if (bounds_.replaced() != replacedBefore && repair_) {
        repair_(bounds_.replaced() - replacedBefore);
    }
    if (bounds_.dropped() != droppedBefore && drop_) {
        drop_(bounds_, bounds_.dropped() - droppedBefore);
    }
    if (!parserBytes.empty()) {
        handOn(parserBytes);
    }
    // A parse error in what went on ends the stream anyway (gloox is
    // disconnecting); the refusal would only misname why.
    if (!fits && !parserFailed_) {
        refuse();
    }
}

// The three ways into the parser: plain bytes before TLS, decrypted bytes
// after it, and bytes handed in whole (processReceivedRawXml). Each byte
// passes the bounds exactly once, in stream order. The stanzas a piece
// completed within the bounds go on even when the bounds refuse what
// follows them in that piece.
void BoundedClient::handleReceivedData(const gloox::ConnectionBase* connection, const std::string& data)
{
    const bool plain = !(m_encryption && m_encryptionActive) && !(m_compression && m_compressionActive);
    if (!plain) {
        gloox::Client::handleReceivedData(connection, data);
        return;
    }
    admit(data, [this, connection](const std::string& parserBytes) {
        gloox::Client::handleReceivedData(connection, parserBytes);
    });
}

void BoundedClient::handleDecryptedData(const gloox::TLSBase* base, const std::string& data)
{
    if (m_compression && m_compressionActive) {
        gloox::Client::handleDecryptedData(base, data);
        return;
    }
    admit(data, [this, base](const std::string& parserBytes) {
        gloox::Client::handleDecryptedData(base, parserBytes);
    });
}

void BoundedClient::handleDecompressedData(const std::string& data)
{
    admit(data, [this](const std::string& parserBytes) { gloox::Client::handleDecompressedData(parserBytes); });
}

void BoundedClient::handleTag(gloox::Tag* tag)
{
    if (tag != nullptr && isForeignRosterPush(*tag, jid())) {
        if (foreignRosterPush_) {
            foreignRosterPush_();
        }
        return;
    }
    gloox::Client::handleTag(tag);
}

void BoundedClient::refuse()
{
    if (refused_) {
        return;
    }
    refused_ = true;
    if (refusal_) {
        refusal_(bounds_);
    }
    disconnect();
}

} // namespace duzi
