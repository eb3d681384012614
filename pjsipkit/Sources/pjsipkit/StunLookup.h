#pragma once
// The STUN server's name looked up away from the SIP worker. The engine
// looks a named STUN server up again for every call and blocks the worker
// up to a second while no answer is cached; given an address it never
// looks anything up. So the engine only ever gets addresses: a named server
// is looked up on a thread of its own, the answer is kept for the process,
// and a name that does not resolve is logged once (per name) and leaves
// STUN off until a later look-up succeeds.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace sip {

class StunLookup {
public:
    // "host" or "host:port" (IPv6 in brackets); port 3478 when none is given.
    struct Server {
        std::string host;
        int port = 3478;
    };
    static std::optional<Server> parse(const std::string& text);

    // The server as the engine takes it ("address:port", IPv6 in brackets)
    // when it is given by address; nothing for a name.
    static std::optional<std::string> numeric(const std::string& text);

    // The address found by the last successful look-up of `text` in this
    // process, in the engine's form; nothing when none succeeded yet.
    static std::optional<std::string> cached(const std::string& text, bool ipv6);

    // Looks `text` up on a thread of its own; `done` runs on that thread
    // with the engine's form, or nothing when it does not resolve. A look-up
    // of the same name already under way is not started twice: `done` then
    // runs when it ends.
    static void resolve(const std::string& text, bool ipv6, std::function<void(std::optional<std::string>)> done);
};

}  // namespace sip
