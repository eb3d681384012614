#pragma once
// The calls joined in one conference, in the order they were added. A call
// may be listed more than once (the join appends without a check). The
// conference does not keep its calls alive (each call keeps its conference
// alive), so call and conference form no ownership cycle. Safe to use from
// any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sip {

class Call;

class CallConference {
public:
    CallConference() : id_(nextId_.fetch_add(1) + 1) {}
    CallConference(const CallConference&) = delete;
    CallConference& operator=(const CallConference&) = delete;

    // The listed calls that still exist, in order.
    std::vector<std::shared_ptr<Call>> calls() const;
    void setCalls(const std::vector<std::shared_ptr<Call>>& calls);
    // Appends the call at the end.
    void addCall(const std::shared_ptr<Call>& call);
    // A number of its own (never 0, never reused in the process): the key
    // of the engine's conference.
    std::uint64_t id() const { return id_; }

private:
    static inline std::atomic<std::uint64_t> nextId_{0};
    const std::uint64_t id_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<Call>> calls_;
};

}  // namespace sip
