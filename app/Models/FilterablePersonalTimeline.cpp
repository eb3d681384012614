#include "app/Models/FilterablePersonalTimeline.h"

#include <map>
#include <mutex>

namespace app {

FilterablePersonalTimeline::Ptr FilterablePersonalTimeline::cached(const PersonalTimeline::Ptr& timeline) {
    static std::mutex lock;
    static std::map<const PersonalTimeline*, Ptr> table;
    if (!timeline) return nullptr;
    std::lock_guard guard(lock);
    auto& entry = table[timeline.get()];
    if (!entry) entry = std::make_shared<FilterablePersonalTimeline>(timeline);
    return entry;
}

}  // namespace app
