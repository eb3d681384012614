#pragma once
// The account manager's asynchronous calls, waited for: adding an account
// and any operation that reports once through a completion.

#include <pjsipkit/accounts/SIPAccountManager.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace sipcoretest {

// Adds the account these values make and waits up to 20 s for its outcome.
inline sip::Result<sip::SIPAccountManager::AccountPtr> addAccount(
    sip::SIPAccountManager& accounts, const std::string& user, const std::string& server, const std::string& password,
    sip::TransportType transport = sip::TransportType::TCP, bool removeOthers = false, int expires = 600) {
    using R = sip::Result<sip::SIPAccountManager::AccountPtr>;
    auto config = sip::SIPAccountConfig::make(user, server, password, transport, "*", false, false, expires);
    if (!config) return R::failure(sip::SIPError::Code::invalidSIPUri);
    // Shared with the completion: one that comes after the wait gave up
    // still has its promise.
    auto promise = std::make_shared<std::promise<R>>();
    accounts.addAcccountWithConfigation(*config, removeOthers, std::nullopt, [promise](R r) { promise->set_value(r); });
    auto future = promise->get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return R::failure(sip::SIPError::Code::timeout);
    return future.get();
}

// Runs `op` with a completion and waits up to 20 s for its first outcome.
template <class Op>
sip::Result<void> awaitOutcome(Op op) {
    auto promise = std::make_shared<std::promise<sip::Result<void>>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    op([promise, calls](sip::Result<void> r) {
        if (++*calls == 1) promise->set_value(r);
    });
    auto future = promise->get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return sip::Result<void>::failure(sip::SIPError::Code::timeout);
    return future.get();
}

}  // namespace sipcoretest
