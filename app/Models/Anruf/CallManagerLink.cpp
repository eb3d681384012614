/*
 * Carries out call control by passing each operation straight to the SIP layer's shared manager.
 * The manager is fetched anew every time, and call pointers and completions are moved into it, so
 * the link itself keeps neither a manager nor a call alive. Nothing is returned to the caller:
 * outcomes arrive through the completions where an operation takes one.
 */
#include "app/Models/Anruf/CallManagerLink.h"

#include "pjsipkit/calls/SIPCallManager.h"

namespace app {
namespace {

// Has no fields, so several links may exist side by side; they all reach the same manager.
class SharedCallManagerLink final : public CallManagerLink {
public:
    void hangup(CallPtr call, std::optional<std::uint32_t> statusCode, std::function<void(bool)> completion) override {
        sip::SIPCallManager::shared()->hangup(std::move(call), statusCode, std::move(completion));
    }
    // Takes no completion, so a caller cannot wait here for the other calls to end.
    void hangupAllCalls(CallPtr except) override { sip::SIPCallManager::shared()->hangupAllCalls(std::move(except)); }
    void answer(CallPtr call, VoidCompletion completion) override {
        sip::SIPCallManager::shared()->answer(std::move(call), std::move(completion));
    }
    void transfer(CallPtr call, const std::string& number, VoidCompletion completion) override {
        sip::SIPCallManager::shared()->transfer(std::move(call), number, std::move(completion));
    }
    void hold(CallPtr call, VoidCompletion completion) override {
        sip::SIPCallManager::shared()->hold(std::move(call), std::move(completion));
    }
    // The flag allowOtherUnhold is passed on unchanged; CallOperations resumes calls with false.
    void unhold(CallPtr call, bool allowOtherUnhold, VoidCompletion completion) override {
        sip::SIPCallManager::shared()->unhold(std::move(call), allowOtherUnhold, std::move(completion));
    }
    void attendedTransfer(CallPtr call, CallPtr secondCall, VoidCompletion completion) override {
        sip::SIPCallManager::shared()->attendedTransfer(std::move(call), std::move(secondCall), std::move(completion));
    }
    void unHoldCallsAndAddToConference(CallPtr call, CallPtr secondCall, VoidCompletion completion) override {
        sip::SIPCallManager::shared()->unHoldCallsAndAddToConference(std::move(call), std::move(secondCall),
                                                                     std::move(completion));
    }
    void listAllCalls(std::function<void(std::vector<CallPtr>)> completion) override {
        sip::SIPCallManager::shared()->listAllCalls(std::move(completion));
    }
};

}  // namespace

std::shared_ptr<CallManagerLink> makeSharedCallManagerLink() { return std::make_shared<SharedCallManagerLink>(); }

}  // namespace app
