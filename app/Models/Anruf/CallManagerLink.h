#pragma once
// What call control asks of the SIP layer's call manager: answer, hang up,
// transfer, hold and conference operations, and the call list. The program
// takes the layer's shared manager (makeSharedCallManagerLink); unit tests
// of the call logic put a recording fake in its place.
//
// Threads: every operation may be called from any thread; the shared
// manager moves its work to the SIP worker and completes there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pjsipkit/Result.h"
#include "pjsipkit/calls/Call.h"

namespace app {

class CallManagerLink {
public:
    using CallPtr = std::shared_ptr<sip::Call>;
    using VoidCompletion = std::function<void(sip::Result<void>)>;

    virtual ~CallManagerLink() = default;
    // No status code: the call manager's default.
    virtual void hangup(CallPtr call, std::optional<std::uint32_t> statusCode, std::function<void(bool)> completion) = 0;
    virtual void hangupAllCalls(CallPtr except) = 0;
    virtual void answer(CallPtr call, VoidCompletion completion) = 0;
    virtual void transfer(CallPtr call, const std::string& number, VoidCompletion completion) = 0;
    virtual void hold(CallPtr call, VoidCompletion completion) = 0;
    virtual void unhold(CallPtr call, bool allowOtherUnhold, VoidCompletion completion) = 0;
    virtual void attendedTransfer(CallPtr call, CallPtr secondCall, VoidCompletion completion) = 0;
    virtual void unHoldCallsAndAddToConference(CallPtr call, CallPtr secondCall, VoidCompletion completion) = 0;
    virtual void listAllCalls(std::function<void(std::vector<CallPtr>)> completion) = 0;
};

// The SIP layer's shared call manager (looked up at each operation, so the
// link may be made before the layer starts).
std::shared_ptr<CallManagerLink> makeSharedCallManagerLink();

}  // namespace app
