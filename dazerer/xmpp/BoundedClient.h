#pragma once
// The gloox client as the library uses it: every byte the server sends
// passes the stanza bounds before gloox's parser sees it. Bytes past a
// bound never reach the parser: the client reports the refusal once, drops
// the connection and takes nothing more. One object serves one connection
// (gloox keeps a stanza cut off by a disconnect in its parser).
//
// Stream compression is off: a compressed stream would reach the bounds
// only after it was inflated as a whole.
#include <functional>
#include <string>

#include <gloox/client.h>

#include "StanzaBounds.h"

namespace duzi {

class BoundedClient : public gloox::Client {
public:
    // Called on the receive thread, inside gloox, before the disconnect.
    using Refusal = std::function<void(const StanzaBounds& bounds)>;

    BoundedClient(const gloox::JID& jid, const std::string& password, StanzaLimits limits, Refusal refusal);

    void handleReceivedData(const gloox::ConnectionBase* connection, const std::string& data) override;
    void handleDecryptedData(const gloox::TLSBase* base, const std::string& data) override;
    void handleDecompressedData(const std::string& data) override;

    // Whether the server sent something past the bounds.
    bool refused() const { return refused_; }

private:
    // True when the bytes may go on to the parser.
    bool admit(const std::string& data);

    StanzaBounds bounds_;
    Refusal refusal_;
    bool refused_ = false;
};

} // namespace duzi
