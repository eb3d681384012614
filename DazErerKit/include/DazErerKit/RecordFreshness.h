#pragma once
// What a cached object's stored record still says about it: the object
// counts the changes of its stored fields, and its store notes how many of
// them the written record holds. A refill from the record takes a mark
// before it reads and applies what it read only when the object was in its
// record at the mark and has not changed since; otherwise the record it read
// is older than the object (a change made but not yet written, or written
// after the read), and putting it back would lose that change.
//
// Not synchronized: the holder calls it under the lock of its fields.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>

namespace dazererkit {

class RecordFreshness {
public:
    void changed() { ++changes_; }
    uint64_t changes() const { return changes_; }
    // The record now holds the first `changes` changes (a later store of an
    // earlier count leaves the later one).
    void stored(uint64_t changes) { stored_ = std::max(stored_, changes); }
    // The mark of a refill about to read the record; none while the object
    // holds a change the record may not have.
    std::optional<uint64_t> refillMark() const
    {
        if (changes_ != stored_) return std::nullopt;
        return changes_;
    }
    bool unchangedSince(uint64_t mark) const { return changes_ == mark; }

private:
    uint64_t changes_ = 0;
    uint64_t stored_ = 0;
};

// A conversation class whose cached objects a refill must not set back.
template <class C>
concept RefillGuardedConversation =
    requires(C conversation, const C& constConversation, const typename C::UserConversationModelCodingMirror& mirror,
             uint64_t mark) {
        { constConversation.recordChanges() } -> std::same_as<uint64_t>;
        constConversation.recordStored(mark);
        { constConversation.refillMark() } -> std::same_as<std::optional<uint64_t>>;
        { conversation.refillWith(mirror, mark) } -> std::same_as<bool>;
    };

}  // namespace dazererkit
