#pragma once
// The parsed addresses of the partners messages went to last.
//
// Parsing an address normalises each of its parts (stringprep), a tenth of
// an encrypted message's send; a partner gets message after message (and
// each message reads the partner's device list first), so the parsed form is
// kept for the few partners addressed last. Only addresses
// that parse are kept: a refused one is parsed, and refused, again.
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gloox/jid.h>

namespace duzi {

class RecipientJids {
public:
    static constexpr std::size_t kKept = 16;

    // The parsed address into out; false when address is no valid address.
    bool parse(const std::string& address, gloox::JID& out);

private:
    std::mutex lock_;
    // Most recently used first; at most kKept.
    std::vector<std::pair<std::string, gloox::JID>> kept_;
};

} // namespace duzi
