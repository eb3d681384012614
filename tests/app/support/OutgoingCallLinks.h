#pragma once
// The outgoing-call manager's links as a logged-in user's program has them,
// for tests that make calls on the SIP layer: no desktop dialler, and the
// layer's own link with the user's internal number 201.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Models/Anruf/OutgoingCallManager.h"
#include "app/Models/Anruf/OutgoingCallSIPLink.h"

namespace apptest {

struct NoDialer final : app::SystemDialerLink {
    bool handlerIsThisProgram() override { return false; }
    bool open(const std::string&) override { return false; }
};

struct LoggedInLink final : app::OutgoingCallSIPLink {
    void registerIfNotRegistered() override { shared->registerIfNotRegistered(); }
    bool waitForRegistration(double seconds) override { return shared->waitForRegistration(seconds); }
    void ensureDefaultAccountHasRegistration(double seconds) override { shared->ensureDefaultAccountHasRegistration(seconds); }
    void initiateCall(const std::string& number, std::optional<sip::UUID> uuid,
                      std::function<void(sip::Result<CallPtr>)> completion) override {
        shared->initiateCall(number, uuid, std::move(completion));
    }
    std::optional<std::string> internalNumber() override { return "201"; }
    void initiateCTICallToNumber(const std::string& number, bool showMessage) override {
        shared->initiateCTICallToNumber(number, showMessage);
    }
    std::shared_ptr<app::OutgoingCallSIPLink> shared = app::makeSharedOutgoingCallSIPLink({});
};

}  // namespace apptest
