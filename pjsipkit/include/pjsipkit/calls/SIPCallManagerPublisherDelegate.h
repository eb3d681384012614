#pragma once
// A ready-made call manager delegate for clients that prefer to subscribe:
// new incoming calls, changed calls and call dumps come out of three
// publishers. It takes every offered incoming call (the caller hears 180
// Ringing). Subscribers get the values on the thread that reported them
// (the SIP worker), and only values reported while they are subscribed.

#include <pjsipkit/calls/SIPCallManagerDelegate.h>

#include <platform/PassthroughSubject.h>
#include <platform/Publisher.h>

#include <memory>
#include <string>

namespace sip {

class SIPCallManagerPublisherDelegate : public SIPCallManagerDelegate {
public:
    SIPCallManagerPublisherDelegate() = default;

    platform::Publisher<std::shared_ptr<Call>> newIncomingCallPublisherPublisher() const {
        return newCallPassthroughSubject_.publisher();
    }
    platform::Publisher<std::shared_ptr<Call>> callUpdatePublisher() const {
        return callUpdatePassthroughSubject_.publisher();
    }
    platform::Publisher<std::string> callDumpPublisher() const { return callDumpPassthroughSubject_.publisher(); }

    // Sends the call (not the account) to the new-call publisher; true.
    bool callManagerDidReceive(SIPCallManager& manager, const std::shared_ptr<Call>& call,
                               const CallAccount& account) override;
    void callManagerDidUpdate(SIPCallManager& manager, const std::shared_ptr<Call>& call) override;
    // Sends only the dump text.
    void callManagerReceiveCallDump(SIPCallManager& manager, const std::string& dump,
                                    const std::shared_ptr<Call>& call) override;

private:
    platform::PassthroughSubject<std::shared_ptr<Call>> newCallPassthroughSubject_;
    platform::PassthroughSubject<std::shared_ptr<Call>> callUpdatePassthroughSubject_;
    platform::PassthroughSubject<std::string> callDumpPassthroughSubject_;
};

}  // namespace sip
