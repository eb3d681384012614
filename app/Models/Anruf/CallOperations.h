#pragma once
// The operations the call screens run on "this call": hang up, answer
// (optionally ending every other call), hold or resume, merge into a
// conference, attended transfer, and the conference queries. Each forwards
// to the call manager; unless a completion is taken, the outcome is only
// logged under the operation's name.
//
// Threads: any; the call manager moves its work to the SIP worker and the
// logged outcomes arrive there.

#include <functional>
#include <memory>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/CallManagerLink.h"
#include "pjsipkit/UUID.h"

namespace app {

class CallOperations {
public:
    using CallPtr = CallManagerLink::CallPtr;

    explicit CallOperations(std::shared_ptr<CallManagerLink> calls = makeSharedCallManagerLink(),
                            std::shared_ptr<qvlogging::Logger> logger = nullptr);

    void finish(const CallPtr& call);
    void answer(const CallPtr& call, bool declineOther);
    // Sends nothing when the call already is in the asked state.
    void setHoldInCallKit(const CallPtr& call, bool hold);
    void toggleHoldInCallKit(const CallPtr& call);
    void unholdCallsAndAddCall(const CallPtr& call, const CallPtr& secondCall,
                               std::function<void(sip::Result<void>)> completion);
    // Attended transfer of `call` to `target`; the completion gets the outcome unchanged.
    void transfer(const CallPtr& call, const CallPtr& target, std::function<void(sip::Result<void>)> completion);

    // True outside a conference; inside, whether the call is the conference's first.
    static bool isFirstCallOfConference(const sip::Call& call);
    // The conference's call ids in its order; empty outside a conference.
    static std::vector<sip::UUID> conferenceCallUUIDs(const sip::Call& call);

private:
    std::shared_ptr<CallManagerLink> calls_;
    std::shared_ptr<qvlogging::Logger> log_;
};

}  // namespace app
