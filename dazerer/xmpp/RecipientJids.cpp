/*
 * Turns addresses into JIDs through a bounded list of earlier results, the latest used first. A
 * miss is parsed and put in front, pushing out the last entry when the list is full.
 */
#include "dazerer/RecipientJids.h"

#include <algorithm>

namespace duzi {

bool RecipientJids::parse(const std::string& address, gloox::JID& out)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = std::find_if(kept_.begin(), kept_.end(), [&](const auto& entry) { return entry.first == address; });
        if (found != kept_.end()) {
            // With a, b, c kept and c found, the order becomes c, a, b.
            std::rotate(kept_.begin(), found, found + 1);
            out = kept_.front().second;
            return true;
        }
    }
    // Parsed outside the lock: the normalisation is the slow part.
    gloox::JID parsed;
    if (!parsed.setJID(address)) {
        return false;
    }
    out = parsed;
    std::lock_guard<std::mutex> guard(lock_);
    // Another thread may have added the same address while the lock was free.
    if (std::none_of(kept_.begin(), kept_.end(), [&](const auto& entry) { return entry.first == address; })) {
        if (kept_.size() >= kKept) {
            kept_.pop_back();
        }
        kept_.insert(kept_.begin(), {address, std::move(parsed)});
    }
    return true;
}

} // namespace duzi
