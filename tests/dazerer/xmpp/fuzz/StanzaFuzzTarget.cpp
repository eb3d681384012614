// Fuzz entry point of the XMPP receive path: the bytes a server sends go, in
// pieces, into the client's stanza bounds and on to gloox's parser and
// stanza handling, as the receive thread feeds them. Nothing may crash, and
// no stanza gloox hands over may be deeper or hold more elements and
// attributes than the bounds let through (small bounds here, so that short
// inputs reach them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gloox/tag.h>

#include "BoundedClient.h"

namespace {

constexpr duzi::StanzaLimits kLimits{8, 2048, 64, 4096};

std::size_t depthOf(const gloox::Tag& tag)
{
    std::size_t below = 0;
    for (const auto* child : tag.children()) {
        const std::size_t depth = depthOf(*child);
        below = depth > below ? depth : below;
    }
    return below + 1;
}

std::size_t nodesOf(const gloox::Tag& tag)
{
    std::size_t count = 1 + tag.attributes().size();
    for (const auto* child : tag.children()) count += nodesOf(*child);
    return count;
}

class CheckedClient : public duzi::BoundedClient {
public:
    CheckedClient() : BoundedClient(gloox::JID("bob@localhost/desk"), "pw", kLimits, nullptr) {}
    void handleTag(gloox::Tag* tag) override
    {
        if (tag != nullptr && (depthOf(*tag) > kLimits.maxDepth || nodesOf(*tag) > kLimits.maxNodes)) std::abort();
        BoundedClient::handleTag(tag);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    CheckedClient client;
    // The first byte picks the piece size: a connection hands over any cut.
    const std::size_t piece = 1 + data[0] % 97;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t length = size - at < piece ? size - at : piece;
        client.handleReceivedData(nullptr, std::string(reinterpret_cast<const char*>(data + at), length));
    }
    return 0;
}
