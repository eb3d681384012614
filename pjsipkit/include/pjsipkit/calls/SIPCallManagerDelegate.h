#pragma once
// How the call manager reports to the application. The operations are
// called on the SIP worker thread and must return quickly; operations of the
// call manager called from them are queued, never run inside the report.

#include <memory>
#include <string>

namespace sip {

class Call;
class SIPCallManager;
struct CallAccount;

class SIPCallManagerDelegate {
public:
    virtual ~SIPCallManagerDelegate() = default;
    // A new incoming call; true takes it (the caller hears 180 Ringing).
    virtual bool callManagerDidReceive(SIPCallManager& manager, const std::shared_ptr<Call>& call,
                                       const CallAccount& account) = 0;
    // The call's state or data may have changed.
    virtual void callManagerDidUpdate(SIPCallManager& manager, const std::shared_ptr<Call>& call) = 0;
    // The engine's text dump of an ended call, once per call.
    virtual void callManagerReceiveCallDump(SIPCallManager& manager, const std::string& dump,
                                            const std::shared_ptr<Call>& call) = 0;
};

}  // namespace sip
