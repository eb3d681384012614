/*
 * Forwards the call provider's requests to the SIP layer and keeps no call state of its own. Call
 * control goes through calls_, a link taken at construction, while UUID lookup, new calls,
 * registration and audio fetch the matching shared manager at the moment of use. Refresh and DTMF
 * go straight to the call object. Completions are handed on as they are, or wrapped where the
 * manager reports more than the caller asked for.
 */
#include "app/CallProviderDelegate/CallProviderSIPLink.h"

#include "pjsipkit/SIPRuntimeManager.h"
#include "pjsipkit/accounts/Account.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/calls/SIPCallManager.h"
#include "pjsipkit/media/AudioSessionManager.h"

namespace app {
namespace {

class SharedCallProviderSIPLink final : public CallProviderSIPLink {
public:
    void hangup(CallPtr call, std::optional<std::uint32_t> statusCode, std::function<void(bool)> completion) override {
        calls_->hangup(std::move(call), statusCode, std::move(completion));
    }
    void hangupAllCalls(CallPtr except) override { calls_->hangupAllCalls(std::move(except)); }
    void answer(CallPtr call, VoidCompletion completion) override { calls_->answer(std::move(call), std::move(completion)); }
    void transfer(CallPtr call, const std::string& number, VoidCompletion completion) override {
        calls_->transfer(std::move(call), number, std::move(completion));
    }
    void hold(CallPtr call, VoidCompletion completion) override { calls_->hold(std::move(call), std::move(completion)); }
    void unhold(CallPtr call, bool allowOtherUnhold, VoidCompletion completion) override {
        calls_->unhold(std::move(call), allowOtherUnhold, std::move(completion));
    }
    void attendedTransfer(CallPtr call, CallPtr secondCall, VoidCompletion completion) override {
        calls_->attendedTransfer(std::move(call), std::move(secondCall), std::move(completion));
    }
    void unHoldCallsAndAddToConference(CallPtr call, CallPtr secondCall, VoidCompletion completion) override {
        calls_->unHoldCallsAndAddToConference(std::move(call), std::move(secondCall), std::move(completion));
    }
    void listAllCalls(std::function<void(std::vector<CallPtr>)> completion) override {
        calls_->listAllCalls(std::move(completion));
    }

    void call(const sip::UUID& uuid, std::function<void(CallPtr)> completion) override {
        sip::SIPCallManager::shared()->call(uuid, std::move(completion));
    }
    void initiateCall(const std::string& number, const sip::UUID& uuid,
                      std::function<void(sip::Result<CallPtr>)> completion) override {
        // The fixed arguments select what the interface promises: no account given means the
        // default one, then no extra headers, then audio.
        sip::SIPCallManager::shared()->initiateCall(number, std::nullopt, {}, false, uuid, std::move(completion));
    }
    void setIsOneExternalCallRegistered(bool value) override {
        sip::SIPCallManager::shared()->setIsOneExternalCallRegistered(value);
    }
    void onWorkerThreadWhenRunning(std::function<void()> work) override {
        // The start result is checked here because the interface's work takes no argument. When
        // the start failed, work is dropped and the caller gets no signal, so code that must run
        // either way does not belong inside it.
        sip::SIPRuntimeManager::onWorkerThreadWhenRunning([work = std::move(work)](sip::Result<void> started) {
            if (started.ok()) work();
        });
    }
    // Both this and sendDTMF dereference the call unchecked, so callers must pass a call that
    // exists.
    void refreshInfos(const CallPtr& call) override { (void)call->refreshInfos(); }
    void sendDTMF(const CallPtr& call, const std::string& digits, bool silent, VoidCompletion completion) override {
        call->send(digits, silent, std::move(completion));
    }
    void waitForRegisteredAccount(double seconds, std::function<void(bool)> completion) override {
        sip::SIPAccountManager::shared()->ensureDefaultAccountHasRegistration(
            seconds, [completion = std::move(completion)](sip::SIPAccountManager::AccountPtr account) {
                // The account may be null, so it is tested before it is asked. An account without
                // a registration also reports false, so the caller cannot tell the two cases
                // apart.
                completion(account && account->hasRegistration());
            });
    }
    void setMute(bool mute) override { sip::AudioSessionManager::shared()->setMute(mute); }
    void startAudioIfNeeded(const std::string& function, const std::string& file, int line) override {
        sip::AudioSessionManager::shared()->startAudioIfNeeded(function, file, line);
    }
    void stopAudio() override { sip::AudioSessionManager::shared()->stoppjAudio(); }

private:
    // Initialised with the object, so the forwarding methods above can use it without a check.
    std::shared_ptr<CallManagerLink> calls_ = makeSharedCallManagerLink();
};

}  // namespace

std::shared_ptr<CallProviderSIPLink> makeSharedCallProviderSIPLink() {
    return std::make_shared<SharedCallProviderSIPLink>();
}

}  // namespace app
