#pragma once
// An engine double that keeps buddies only. Like a table-based engine it
// hands out the lowest free id, so a deleted buddy's id comes back for the
// next number: the case where a stale id would reach the wrong number.

#include "../accounts/FakeAccountStack.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace subscriptionstest {

// On the accounts double, which answers the engine's basic operations.
class FakeBuddyStack : public sipcoretest::FakeAccountStack {
public:
    struct Buddy {
        std::string uri;
        sip::StackBuddyInfo info;
    };

    std::int32_t buddyFind(const std::string& uri) const override {
        std::lock_guard lock(buddyMutex);
        for (const auto& [id, buddy] : buddies) {
            if (buddy.uri == uri) return id;
        }
        return -1;
    }
    sip::Result<std::int32_t> buddyAdd(std::int32_t, const std::string& uri) override {
        std::lock_guard lock(buddyMutex);
        calls.push_back("add " + uri);
        if (addStatus != 0) return sip::Result<std::int32_t>::failure(sip::SIPError::pjError(addStatus));
        std::int32_t id = 0;
        while (buddies.count(id)) ++id;
        buddies[id] = Buddy{uri, sip::StackBuddyInfo{uri, "", sip::StackSubscriptionState::sent, 0}};
        return sip::Result<std::int32_t>::success(id);
    }
    std::int32_t buddySubscribe(std::int32_t id, bool subscribe) override {
        std::lock_guard lock(buddyMutex);
        calls.push_back(std::string(subscribe ? "subscribe " : "unsubscribe ") + std::to_string(id));
        return buddies.count(id) ? 0 : -1;
    }
    std::optional<sip::StackBuddyInfo> buddyInfo(std::int32_t id) const override {
        std::lock_guard lock(buddyMutex);
        auto it = buddies.find(id);
        if (it == buddies.end()) return std::nullopt;
        return it->second.info;
    }
    bool buddyIsValid(std::int32_t id) const override {
        std::lock_guard lock(buddyMutex);
        return buddies.count(id) > 0;
    }
    std::int32_t buddyDelete(std::int32_t id) override {
        std::lock_guard lock(buddyMutex);
        calls.push_back("delete " + std::to_string(id));
        return buddies.erase(id) ? 0 : -1;
    }

    // The engine's view of a buddy changes (a NOTIFY or a state change).
    void set(std::int32_t id, sip::StackSubscriptionState state, const std::string& note = "", int code = 0) {
        std::lock_guard lock(buddyMutex);
        auto& info = buddies.at(id).info;
        info.subState = state;
        info.statusText = note;
        info.subTermCode = code;
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(buddyMutex);
        return std::exchange(calls, {});
    }

    mutable std::mutex buddyMutex;
    std::map<std::int32_t, Buddy> buddies;
    std::vector<std::string> calls;
    std::int32_t addStatus = 0;
};

}  // namespace subscriptionstest
