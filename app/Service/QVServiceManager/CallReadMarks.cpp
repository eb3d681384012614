/*
 * Orders list requests and mark acceptances by one running load number, which decides whether a
 * list is newer than a mark. Sending and answering change a mark's state, and apply() uses that
 * state to correct calls and settle marks. Both ways a load ends also drop the marks no longer
 * needed.
 */
#include "app/Service/QVServiceManager/CallReadMarks.h"

namespace app {

CallReadMarks::Load CallReadMarks::loadStarted() {
    std::lock_guard lock(mutex_);
    unansweredLoads_.insert(++loads_);
    return loads_;
}

void CallReadMarks::loadFailed(Load load) {
    std::lock_guard lock(mutex_);
    unansweredLoads_.erase(load);
    forgetSettledLocked();
}

void CallReadMarks::sent(std::int64_t serverID) {
    std::lock_guard lock(mutex_);
    auto& mark = marks_[serverID];
    ++mark.unanswered;
    mark.settled = false;
}

void CallReadMarks::answered(std::int64_t serverID, bool accepted) {
    std::lock_guard lock(mutex_);
    const auto found = marks_.find(serverID);
    if (found == marks_.end()) return;
    auto& mark = found->second;
    if (mark.unanswered > 0) --mark.unanswered;
    if (accepted) {
        // With five loads sent so far this stores 5: load 5 left before the acceptance and is not
        // believed, load 6 is.
        mark.acceptedAfter = loads_;
    } else if (mark.unanswered == 0 && !mark.acceptedAfter) {
        marks_.erase(found);
    }
}

bool CallReadMarks::stands(std::int64_t serverID) const {
    std::lock_guard lock(mutex_);
    return marks_.contains(serverID);
}

void CallReadMarks::forgetSettledLocked() {
    const bool noneUnanswered = unansweredLoads_.empty();
    const Load oldest = noneUnanswered ? 0 : *unansweredLoads_.begin();
    std::erase_if(marks_, [&](const auto& entry) {
        const auto& mark = entry.second;
        return mark.settled && (noneUnanswered || oldest > mark.acceptedAfter.value_or(0));
    });
}

void CallReadMarks::apply(const std::vector<CallItem::Ptr>& calls, std::optional<Load> load) {
    std::lock_guard lock(mutex_);
    if (load) {
        unansweredLoads_.erase(*load);
        for (auto& [id, mark] : marks_)
            if (mark.heldBy(*load)) mark.settled = true;
    }
    if (marks_.empty()) return;
    for (const auto& call : calls) {
        if (!call) continue;
        const auto id = call->serverID();
        if (!id) continue;
        const auto found = marks_.find(*id);
        if (found == marks_.end()) continue;
        const auto& mark = found->second;
        const bool serversWord = load ? mark.heldBy(*load) : mark.settled;
        if (!serversWord) call->setRead(true);
    }
    // Forgetting comes last: if load 6 settled a mark accepted after 5 and load 5 answers later,
    // the loop above still needs that mark to correct load 5's list.
    forgetSettledLocked();
}

}  // namespace app
