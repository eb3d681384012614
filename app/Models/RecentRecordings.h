#pragma once
// The voicemail recordings fetched last, kept within a byte budget so a row
// shown again after its recording arrived plays it without asking the PBX a
// second time. A voicemail holds only a weak reference to its recording;
// this shelf holds the strong ones, oldest put back first, so a long scroll
// through many voicemails keeps at most the budget. A recording larger
// than the budget is not kept. Any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

class RecentRecordings {
public:
    using Recording = std::vector<std::uint8_t>;
    static constexpr std::size_t kDefaultBudgetBytes = 16 * 1024 * 1024;

    explicit RecentRecordings(std::size_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}
    // The process's shelf.
    static RecentRecordings& shared();

    // Keeps `recording` (the newest), letting go of the oldest beyond the
    // budget; returns the reference a voicemail keeps (expired at once for
    // a recording over the budget).
    std::weak_ptr<const Recording> keep(const Recording& recording);
    // A recording asked for again counts as the newest.
    void touch(const std::shared_ptr<const Recording>& recording);
    std::size_t heldBytes() const;

private:
    void trimLocked();

    const std::size_t budget_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const Recording>> held_;  // oldest first
    std::size_t heldBytes_ = 0;
};

}  // namespace app
