/*
 * Holds accounts in a map and answers the account calls from it, while calls, tones and the
 * engine's life cycle do nothing. `setRegistration` records just what the manager wants; the test
 * plays the server through `setRegistered` and `lastStatus`, which `accountInfo` then reports. The
 * mutex guards the map between test and worker.
 */
#pragma once
// An engine double that keeps accounts only: what the account manager asks
// of it, and what it answers. Runs on the SIP worker thread like the engine.

#include <pjsipkit/SIPStack.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace sipcoretest {

class FakeAccountStack : public sip::SIPStack {
public:
    struct Entry {
        sip::StackAccountParams params;
        // Independent of `registered`: after an unregister request this is false, yet the status
        // stays 200 until the test withdraws `registered`.
        bool wanted = false;
        bool registered = false;
    };

    sip::Result<void> start(const sip::SIPStackConfiguration&) override { return sip::Result<void>::success(); }
    void destroy() override {}
    bool iterate() override { return false; }
    void playTone(int) override {}
    void stopTone(int) override {}
    void startRingCall(LinphoneCall*) override {}
    LinphoneCore* core() const override { return nullptr; }

    sip::Result<std::int32_t> addAccount(const sip::StackAccountParams& params) override {
        std::lock_guard lock(mutex);
        // Takes the lowest free id, so ids are reused: with 0 and 2 present the next account gets
        // 1. The newest account becomes the default.
        std::int32_t id = 0;
        while (accounts.count(id)) ++id;
        accounts[id] = Entry{params};
        defaultId = id;
        return sip::Result<std::int32_t>::success(id);
    }
    bool accountIsValid(std::int32_t id) const override {
        std::lock_guard lock(mutex);
        return accounts.count(id) > 0;
    }
    sip::Result<sip::StackAccountInfo> accountInfo(std::int32_t id) const override {
        std::lock_guard lock(mutex);
        auto found = accounts.find(id);
        if (found == accounts.end()) {
            return sip::Result<sip::StackAccountInfo>::failure(sip::SIPError::Code::invalidAccountId);
        }
        sip::StackAccountInfo info;
        info.isDefault = id == defaultId;
        info.hasRegistration = found->second.wanted;
        if (found->second.wanted) info.expires = found->second.params.expires;
        info.status = found->second.registered ? 200 : lastStatus.load();
        return sip::Result<sip::StackAccountInfo>::success(info);
    }
    std::int32_t setRegistration(std::int32_t id, bool renew) override {
        std::function<void(std::int32_t, bool)> hook;
        {
            std::lock_guard lock(mutex);
            auto found = accounts.find(id);
            // An unknown id is not counted. A refused request is counted, but leaves `wanted` as
            // it was and does not reach the hook.
            if (found == accounts.end()) return -2;
            (renew ? registerRequests : unregisterRequests)++;
            if (refuseRequests) return refuseRequests;
            found->second.wanted = renew;
            // Copied under the lock and called after its release: a hook that calls
            // `setRegistered` takes the same mutex and would otherwise deadlock.
            hook = onRequest;
        }
        if (hook) hook(id, renew);
        return 0;
    }
    std::int32_t removeAccount(std::int32_t id) override {
        std::lock_guard lock(mutex);
        // The starting value -100 matches no account, as ids begin at 0. A failed removal leaves
        // the account in the map.
        if (failRemovalOf == id) return -7;
        accounts.erase(id);
        return 0;
    }
    std::int32_t defaultAccountId() const override {
        std::lock_guard lock(mutex);
        // Once the default account is removed the answer is -1; no other account moves up.
        return accounts.count(defaultId) ? defaultId : -1;
    }
    std::vector<std::int32_t> accountIds() const override {
        std::lock_guard lock(mutex);
        std::vector<std::int32_t> ids;
        for (const auto& [id, entry] : accounts) ids.push_back(id);
        return ids;
    }
    // The server's answer arrived (test side): 2xx marks the account registered.
    void setRegistered(std::int32_t id, bool registered) {
        std::lock_guard lock(mutex);
        if (accounts.count(id)) accounts[id].registered = registered;
    }
    // Empties the map without a request from the manager. `defaultId` keeps its value but gives -1
    // until that id is handed out again.
    void forgetAll() {
        std::lock_guard lock(mutex);
        accounts.clear();
    }

    mutable std::mutex mutex;
    std::map<std::int32_t, Entry> accounts;
    std::int32_t defaultId = -1;
    // Set and read by the test while the manager works on the worker.
    std::atomic<int> lastStatus{0};
    std::atomic<std::int32_t> failRemovalOf{-100};
    std::atomic<std::int32_t> refuseRequests{0};
    std::atomic<int> registerRequests{0};
    std::atomic<int> unregisterRequests{0};
    // Called on the worker after a taken request (the test answers it).
    std::function<void(std::int32_t, bool)> onRequest;
};

}  // namespace sipcoretest
