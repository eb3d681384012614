#pragma once
// The push manager the program starts the SIP layer with on a desktop. No
// VoIP push reaches a Linux desktop, so registering for it does nothing; the
// transport reset that the account manager asks for after a network change
// or a registration time-out shuts every engine transport down through the
// registry's transport manager, so the next REGISTER opens a new connection.
// Any thread.

#include <pjsipkit/SIPServiceManager.h>

namespace sip {

class DesktopPushManager : public CoreSIPPushManager {
public:
    void resetAndFreeTCPTransport() override;
    void registerForVoIPPush() override {}
};

}  // namespace sip
