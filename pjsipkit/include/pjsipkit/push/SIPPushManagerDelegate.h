#pragma once
// The application's receiver of VoIP push tokens and pushes.

#include <platform/PushRegistry.h>

#include <string>

namespace sip {

class SIPPushManager;

class SIPPushManagerDelegate {
public:
    virtual ~SIPPushManagerDelegate() = default;
    // After every token update; the token as lower-case hexadecimal text.
    virtual void pushManagerDidUpdateVoIPToken(SIPPushManager& manager, const std::string& token) = 0;
    // For every VoIP push; the manager does not use the answer.
    virtual bool pushManagerShouldHandlePush(SIPPushManager& manager, const platform::PushPayload& payload,
                                             const std::string& type) = 0;
};

}  // namespace sip
