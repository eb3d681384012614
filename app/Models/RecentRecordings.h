#pragma once
// The voicemail recordings fetched last, kept within a byte budget so a row
// shown again after its recording arrived plays it without asking the PBX a
// second time. A voicemail holds only a weak reference to its recording;
// this shelf holds the strong ones, oldest put back first, so a long scroll
// through many voicemails keeps at most the budget. A recording larger
// than the budget is not kept. Any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/RecentFirstList.h"

namespace app {

class RecentRecordings {
public:
    using Recording = std::vector<std::uint8_t>;
    static constexpr std::size_t kDefaultBudgetBytes = 16 * 1024 * 1024;

    explicit RecentRecordings(std::size_t budgetBytes = kDefaultBudgetBytes) : held_(budgetBytes) {}
    // The process's shelf.
    static RecentRecordings& shared();

    // Keeps `recording` (the newest), letting go of the oldest beyond the
    // budget; returns the reference a voicemail keeps (expired at once for
    // a recording over the budget). A caller done with its bytes hands them
    // over (std::move) instead of having them copied.
    std::weak_ptr<const Recording> keep(Recording recording);
    // A recording asked for again counts as the newest.
    void touch(const std::shared_ptr<const Recording>& recording);
    std::size_t heldBytes() const;

private:
    struct Bytes {
        std::size_t operator()(const std::shared_ptr<const Recording>& recording) const { return recording->size(); }
    };

    mutable std::mutex mutex_;
    platform::RecentFirstList<std::shared_ptr<const Recording>, Bytes> held_;
};

}  // namespace app
