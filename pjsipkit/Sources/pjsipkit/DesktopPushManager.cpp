#include <pjsipkit/DesktopPushManager.h>

#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPLogger.h>

namespace sip {

void DesktopPushManager::resetAndFreeTCPTransport() {
    SIPLogger::shared().warning([] { return "PJR: Will Reset Transport. (RCH)"; }, "resetAndFreeTCPTransport()");
    SIPEventHelper::shared().report(SIPEventHelperEvent::resetAndFreeTCPTransport);
    auto registry = SIPServiceManager::shared();
    if (registry && registry->transportManager()) registry->transportManager()->resetAll();
}

}  // namespace sip
