/*
 * Keeps the member calls of a conference as weak pointers under a lock, so membership doesn't keep
 * a call alive.
 */
#include <pjsipkit/calls/CallConference.h>

namespace sip {

std::vector<std::shared_ptr<Call>> CallConference::calls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Call>> out;
    out.reserve(calls_.size());
    for (const auto& weak : calls_) {
        // Calls already destroyed are left out of the result, but their expired entries stay in
        // calls_.
        if (auto call = weak.lock()) out.push_back(std::move(call));
    }
    return out;
}

void CallConference::setCalls(const std::vector<std::shared_ptr<Call>>& calls) {
    std::lock_guard lock(mutex_);
    calls_.assign(calls.begin(), calls.end());
}

void CallConference::addCall(const std::shared_ptr<Call>& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

}  // namespace sip
