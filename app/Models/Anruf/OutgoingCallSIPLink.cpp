/*
 * Carries the outgoing calls' requests to the service object, held weakly, and to the SIP layer's
 * shared managers, looked up anew for each request. When the target is gone, registration and CTI
 * requests do nothing, lookups give none or false, and a call completes with a failure. Both
 * registration waits share one helper that turns the account manager's callback into a blocking
 * wait.
 */
#include "app/Models/Anruf/OutgoingCallSIPLink.h"

#include <chrono>
#include <future>

#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceCTI.h"
#include "pjsipkit/accounts/Account.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/calls/SIPCallManager.h"

namespace app {

namespace {

class SharedOutgoingCallSIPLink final : public OutgoingCallSIPLink {
public:
    explicit SharedOutgoingCallSIPLink(std::weak_ptr<QVServiceManager> service) : service_(std::move(service)) {}

    void registerIfNotRegistered() override {
        auto service = service_.lock();
        if (!service) return;
        auto account = service->account();
        if (!account || !account->hasRegistration()) service->registerSIPAccount(RegisterAccountReason::userActivityStartCall);
    }
    bool waitForRegistration(double seconds) override {
        auto account = waitForDefaultAccount(seconds);
        // An account handed back is no proof of a registration, so the account itself is asked.
        return account && account->hasRegistration();
    }
    void ensureDefaultAccountHasRegistration(double seconds) override { (void)waitForDefaultAccount(seconds); }
    void initiateCall(const std::string& number, std::optional<sip::UUID> uuid,
                      std::function<void(sip::Result<CallPtr>)> completion) override {
        auto manager = sip::SIPCallManager::shared();
        // The completion has to run on this path too, or the caller would wait for an answer that
        // never comes.
        if (!manager) return completion(sip::Result<CallPtr>::failure(sip::SIPError(sip::SIPError::Code::errorCreatingCallObject)));
        manager->initiateCall(number, std::nullopt, {}, false, uuid, std::move(completion));
    }
    std::optional<std::string> internalNumber() override {
        auto service = service_.lock();
        if (!service) return std::nullopt;
        auto info = service->currentAuthInfo();
        if (!info) return std::nullopt;
        return info->internalNumber();
    }
    void initiateCTICallToNumber(const std::string& number, bool showMessage) override {
        if (auto service = service_.lock()) service->cti().initiateCTICallToNumber(number, showMessage);
    }

private:
    // The registration wait polls on the main queue; this blocks a
    // background thread only, a little past the wait's own deadline.
    static sip::SIPAccountManager::AccountPtr waitForDefaultAccount(double seconds) {
        auto manager = sip::SIPAccountManager::shared();
        if (!manager) return nullptr;
        // Shared with the callback, which may still run after this function has given up; a
        // promise on the stack would be gone by then.
        auto done = std::make_shared<std::promise<sip::SIPAccountManager::AccountPtr>>();
        auto future = done->get_future();
        manager->ensureDefaultAccountHasRegistration(seconds, [done](sip::SIPAccountManager::AccountPtr account) {
            // A second call would throw, since a promise takes one value.
            done->set_value(std::move(account));
        });
        // A wait of 6 seconds blocks for 11 at most. On the main queue it would hold up the very
        // polling it waits for.
        const auto limit = std::chrono::duration<double>(seconds + 5.0);
        if (future.wait_for(limit) != std::future_status::ready) return nullptr;
        return future.get();
    }

    std::weak_ptr<QVServiceManager> service_;
};

}  // namespace

std::shared_ptr<OutgoingCallSIPLink> makeSharedOutgoingCallSIPLink(std::weak_ptr<QVServiceManager> service) {
    return std::make_shared<SharedOutgoingCallSIPLink>(std::move(service));
}

}  // namespace app
