#include <pjsipkit/calls/SIPCallManagerPublisherDelegate.h>

namespace sip {

bool SIPCallManagerPublisherDelegate::callManagerDidReceive(SIPCallManager&, const std::shared_ptr<Call>& call,
                                                            const CallAccount&) {
    newCallPassthroughSubject_.send(call);
    return true;
}

void SIPCallManagerPublisherDelegate::callManagerDidUpdate(SIPCallManager&, const std::shared_ptr<Call>& call) {
    callUpdatePassthroughSubject_.send(call);
}

void SIPCallManagerPublisherDelegate::callManagerReceiveCallDump(SIPCallManager&, const std::string& dump,
                                                                 const std::shared_ptr<Call>&) {
    callDumpPassthroughSubject_.send(dump);
}

}  // namespace sip
