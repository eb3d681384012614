#pragma once
// A stand-in of the SIP layer for the registration logic: it records what
// is asked of it and answers as the test tells it.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Service/QVServiceManager/SIPRegistrationLink.h"
#include "pjsipkit/SIPStack.h"

namespace apptest {

// An account as the engine reports it after a registration (200, 600 s) or
// without one.
inline std::shared_ptr<sip::Account> makeAccount(bool registered) {
    auto account = std::make_shared<sip::Account>();
    sip::StackAccountInfo info;
    info.hasRegistration = registered;
    info.expires = 600;
    info.status = 200;
    account->refreshInfos(info);
    return account;
}

// Records what the registration asks of the SIP layer and answers as told.
struct RecordingSIPLink final : app::SIPRegistrationLink {
    std::mutex mutex;
    std::vector<sip::SIPAccountConfig> added;
    std::vector<std::string> codecs;
    std::atomic<int> removals{0};
    std::atomic<int> defaultQueries{0};
    std::atomic<int> reinvites{0};
    std::atomic<bool> callActive{false};
    bool addFails = false;
    bool addedRegistered = true;
    std::optional<bool> defaultRegistered = true;  // none: no default account

    bool isOneCallActive() override { return callActive; }
    void addAccount(sip::SIPAccountConfig config, AccountCompletion completion) override {
        {
            std::lock_guard lock(mutex);
            added.push_back(config);
        }
        if (addFails) return completion(sip::Result<AccountPtr>::failure(sip::SIPError(sip::SIPError::Code::invalidAccountId)));
        completion(sip::Result<AccountPtr>::success(makeAccount(addedRegistered)));
    }
    void removeAllAccounts(Completion completion) override {
        ++removals;
        completion(sip::Result<void>::success());
    }
    void defaultAccount(AccountCompletion completion) override {
        ++defaultQueries;
        if (!defaultRegistered) return completion(sip::Result<AccountPtr>::failure(sip::SIPError(sip::SIPError::Code::invalidAccountId)));
        completion(sip::Result<AccountPtr>::success(makeAccount(*defaultRegistered)));
    }
    void setOnlyCodec(std::string codecID, std::function<void()> completion) override {
        {
            std::lock_guard lock(mutex);
            codecs.push_back(codecID);
        }
        completion();
    }
    void reinviteActiveCalls() override { ++reinvites; }
    std::vector<bool> connectionChanges;
    void handleConnectionChanged(bool isConnected) override {
        std::lock_guard lock(mutex);
        connectionChanges.push_back(isConnected);
    }
    std::size_t addCount() {
        std::lock_guard lock(mutex);
        return added.size();
    }
};

}  // namespace apptest
