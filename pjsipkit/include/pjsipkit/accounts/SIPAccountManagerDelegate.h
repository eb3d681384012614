#pragma once
// What the account manager tells the application, and a ready-made receiver
// that turns the calls into publishers. Calls arrive on the SIP worker thread;
// subscribers that update screens move to the main queue themselves.

#include <platform/PassthroughSubject.h>
#include <platform/Publisher.h>

#include <memory>

namespace sip {

class Account;
class SIPAccountManager;

class SIPAccountManagerDelegate {
public:
    virtual ~SIPAccountManagerDelegate() = default;
    // A registration event of `account` was handled.
    virtual void acccountMangagerDidUpdateRegistration(SIPAccountManager& manager,
                                                       const std::shared_ptr<Account>& account) = 0;
    // Part of the interface; the manager does not call it.
    virtual void acccountMangagerRegistrationInProgress(SIPAccountManager& manager,
                                                        const std::shared_ptr<Account>& account) = 0;
};

class SIPAccountManagerPubisherDelegate : public SIPAccountManagerDelegate {
public:
    using AccountPtr = std::shared_ptr<Account>;
    platform::Publisher<AccountPtr> registrationInProgressPublisher() const { return registrationInProgress_; }
    platform::Publisher<AccountPtr> registerUpdatePublisher() const { return registerUpdate_; }

    void acccountMangagerDidUpdateRegistration(SIPAccountManager&, const AccountPtr& account) override {
        registerUpdate_.send(account);
    }
    void acccountMangagerRegistrationInProgress(SIPAccountManager&, const AccountPtr& account) override {
        registrationInProgress_.send(account);
    }

private:
    platform::PassthroughSubject<AccountPtr> registrationInProgress_;
    platform::PassthroughSubject<AccountPtr> registerUpdate_;
};

}  // namespace sip
