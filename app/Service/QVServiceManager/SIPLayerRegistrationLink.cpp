#include "app/Service/QVServiceManager/SIPRegistrationLink.h"

#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/calls/SIPCallManager.h"
#include "pjsipkit/media/SIPCodecManager.h"

namespace app {
namespace {

class SIPLayerRegistrationLink final : public SIPRegistrationLink {
public:
    bool isOneCallActive() override { return sip::SIPCallManager::shared()->isOneCallActive(); }
    void addAccount(sip::SIPAccountConfig config, AccountCompletion completion) override {
        sip::SIPAccountManager::shared()->addAcccountWithConfigation(std::move(config), true, std::nullopt,
                                                                     std::move(completion));
    }
    void removeAllAccounts(Completion completion) override {
        sip::SIPAccountManager::shared()->removeAllAccounts(std::move(completion));
    }
    void defaultAccount(AccountCompletion completion) override {
        sip::SIPAccountManager::shared()->defaultAccount(completion);
    }
    void setOnlyCodec(std::string codecID, std::function<void()> completion) override {
        sip::SIPCodecManager::shared()->setOnlyCodec(std::move(codecID), std::move(completion));
    }
    void reinviteActiveCalls() override { sip::SIPCallManager::shared()->reinviteAllActiveCalls(); }
    void handleConnectionChanged(bool isConnected) override {
        sip::SIPAccountManager::shared()->handleConnectionChanged(isConnected);
    }
};

}  // namespace

std::shared_ptr<SIPRegistrationLink> makeSIPLayerRegistrationLink() {
    return std::make_shared<SIPLayerRegistrationLink>();
}

}  // namespace app
