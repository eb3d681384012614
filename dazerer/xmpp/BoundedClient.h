#pragma once
// The gloox client as the library uses it: every byte the server sends
// passes the stanza bounds before gloox's parser sees it. A stanza past a
// bound never reaches the parser: it is dropped and reported, and the
// connection goes on. A stream the bounds refuse is reported once; the
// client drops the connection and takes nothing more. One object serves one
// connection (gloox keeps a stanza cut off by a disconnect in its parser).
//
// After a parse error gloox starts its parser afresh while the bounds still
// stand where the stream broke off: from then on the two would read the
// bytes apart, so the client takes nothing more (gloox is disconnecting).
//
// Text the parser would choke on (see CharacterRepair) reaches it repaired;
// each piece of the stream that needed a repair is reported once.
//
// Stream compression is off: a compressed stream would reach the bounds
// only after it was inflated as a whole.
//
// A roster push comes from the own account only (no sender, or the own bare
// address): one from anybody else is dropped, and reported, before gloox's
// roster manager takes it, which would otherwise add and remove contacts
// for any sender.
#include <functional>
#include <string>

#include <gloox/client.h>
#include <gloox/loghandler.h>

#include "StanzaBounds.h"

namespace duzi {

class BoundedClient : public gloox::Client, private gloox::LogHandler {
public:
    // Called on the receive thread, inside gloox, before the disconnect.
    using Refusal = std::function<void(const StanzaBounds& bounds)>;
    // Called on the receive thread with the characters replaced in a piece.
    using Repair = std::function<void(std::size_t replaced)>;
    // Called on the receive thread for each roster push dropped for its sender.
    using ForeignRosterPush = std::function<void()>;
    // Called on the receive thread with the stanzas a piece of the stream
    // lost to the bounds (the last one's bound is in the bounds).
    using Drop = std::function<void(const StanzaBounds& bounds, std::size_t count)>;

    BoundedClient(const gloox::JID& jid, const std::string& password, StanzaLimits limits, Refusal refusal,
                  Repair repair = nullptr, ForeignRosterPush foreignRosterPush = nullptr, Drop drop = nullptr);
    ~BoundedClient() override;
    BoundedClient(const BoundedClient&) = delete;
    BoundedClient& operator=(const BoundedClient&) = delete;

    void handleReceivedData(const gloox::ConnectionBase* connection, const std::string& data) override;
    void handleDecryptedData(const gloox::TLSBase* base, const std::string& data) override;
    void handleDecompressedData(const std::string& data) override;
    void handleTag(gloox::Tag* tag) override;

    // Whether the server sent something past the bounds.
    bool refused() const { return refused_; }

    // Whether gloox's parser met XML it could not read.
    bool parserFailed() const { return parserFailed_; }

private:
    // Passes the bytes through the bounds and hands on to `handOn` what may
    // reach the parser (the stanzas completed within the bounds, also when
    // the bounds refuse what follows them); then reports a refusal.
    template <typename HandOn>
    void admit(const std::string& data, HandOn handOn);
    // Reports the refusal and drops the connection.
    void refuse();
    // gloox reports a parse error only through its log.
    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) override;

    StanzaBounds bounds_;
    Refusal refusal_;
    Repair repair_;
    ForeignRosterPush foreignRosterPush_;
    Drop drop_;
    bool refused_ = false;
    bool parserFailed_ = false;
};

} // namespace duzi
