#pragma once
// A recent-first list within a bound on its weight: each entry weighs what
// `Weight` says of it (its bytes, or 1 where the bound is a count), though
// never less than 1, so entries of no weight (an empty recording) are let
// go in their turn too rather than piling up for ever; and an entry put in
// lets go of the oldest ones until the whole weighs no more
// than the bound. An entry heavier than the bound on its own is not put in,
// and nothing is let go for it.
//
// An entry keeps its slot until it is let go, so an index kept beside the
// list (from a key to the slot) stays true; the slots let go are used
// again, so a full list's storage does not swing with what passes through
// it. Entries are read only, so what one weighs stays as it was put in; a
// slot let go holds a T made anew. Not synchronised: its owner's lock or
// thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

template <class T, class Weight>
class RecentFirstList {
public:
    using Slot = std::uint32_t;

    explicit RecentFirstList(std::size_t bound, Weight weight = Weight{}) : bound_(bound), weight_(std::move(weight)) {}

    // Puts `value` in as the newest; `letGo` is handed each entry let go
    // for it (oldest first, as a T&&) before its slot is used again. None
    // when `value` alone weighs more than the bound.
    template <class LetGo>
    std::optional<Slot> put(T value, LetGo&& letGo) {
        const std::size_t weight = weightOf(value);
        if (weight > bound_) return std::nullopt;
        while (weighs_ + weight > bound_ && oldest_ != kNone) {
            const Slot old = oldest_;
            unlink(old);
            Node& node = nodes_[old];
            weighs_ -= weightOf(node.value);
            --size_;
            T leaving = std::exchange(node.value, T{});
            free_.push_back(old);
            letGo(std::move(leaving));
        }
        Slot at = 0;
        if (!free_.empty()) {
            at = free_.back();
            free_.pop_back();
        } else {
            at = static_cast<Slot>(nodes_.size());
            nodes_.emplace_back();
        }
        Node& node = nodes_[at];
        node.value = std::move(value);
        weighs_ += weight;
        ++size_;
        makeNewest(at);
        return at;
    }
    std::optional<Slot> put(T value) {
        return put(std::move(value), [](T&&) {});
    }

    // The entry in `slot`, which must hold one.
    const T& at(Slot slot) const { return nodes_[slot].value; }

    // The entry in `slot` counts as the newest.
    void touch(Slot slot) {
        if (newest_ == slot) return;
        unlink(slot);
        makeNewest(slot);
    }

    // The newest entry for which `matches` holds.
    template <class Matches>
    std::optional<Slot> findNewestFirst(Matches&& matches) const {
        for (Slot at = newest_; at != kNone; at = nodes_[at].older)
            if (matches(nodes_[at].value)) return at;
        return std::nullopt;
    }

    // Each entry, the newest first.
    template <class Visit>
    void forEachNewestFirst(Visit&& visit) const {
        for (Slot at = newest_; at != kNone; at = nodes_[at].older) visit(nodes_[at].value);
    }

    std::size_t size() const { return size_; }
    // What the entries weigh together (each at least 1).
    std::size_t weight() const { return weighs_; }
    std::size_t bound() const { return bound_; }

    // Lets go of every entry and of the storage.
    void clear() {
        nodes_ = {};
        free_ = {};
        newest_ = oldest_ = kNone;
        weighs_ = 0;
        size_ = 0;
    }

private:
    static constexpr Slot kNone = static_cast<Slot>(-1);

    struct Node {
        T value{};
        Slot newer = kNone;
        Slot older = kNone;
    };

    std::size_t weightOf(const T& value) const { return std::max<std::size_t>(1, weight_(value)); }

    void unlink(Slot slot) {
        Node& node = nodes_[slot];
        if (node.newer != kNone) nodes_[node.newer].older = node.older;
        else newest_ = node.older;
        if (node.older != kNone) nodes_[node.older].newer = node.newer;
        else oldest_ = node.newer;
        node.newer = node.older = kNone;
    }

    void makeNewest(Slot slot) {
        Node& node = nodes_[slot];
        node.older = newest_;
        node.newer = kNone;
        if (newest_ != kNone) nodes_[newest_].newer = slot;
        newest_ = slot;
        if (oldest_ == kNone) oldest_ = slot;
    }

    const std::size_t bound_;
    Weight weight_;
    std::vector<Node> nodes_;
    std::vector<Slot> free_;
    Slot newest_ = kNone;
    Slot oldest_ = kNone;
    std::size_t weighs_ = 0;
    std::size_t size_ = 0;
};

}  // namespace platform
