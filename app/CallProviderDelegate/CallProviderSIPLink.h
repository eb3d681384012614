#pragma once
// What the call provider asks of the SIP layer beyond call control: the
// call of a UUID, a new call under a given UUID, the external-call flag,
// work on the SIP worker, a call's refresh and DTMF, the wait for the
// default account's registration, and the stack's audio (mute, start and
// stop). The program takes the layer's shared managers
// (makeSharedCallProviderSIPLink); unit tests put a recording fake in place.
//
// Threads: any. Completions come on the SIP worker, except the
// registration wait's, which comes on the main queue.

#include <functional>
#include <memory>
#include <string>

#include "app/Models/Anruf/CallManagerLink.h"
#include "pjsipkit/UUID.h"

namespace app {

class CallProviderSIPLink : public CallManagerLink {
public:
    // None when the layer has no call of that UUID.
    virtual void call(const sip::UUID& uuid, std::function<void(CallPtr)> completion) = 0;
    // With the default account, no extra headers and audio; the call takes `uuid`.
    virtual void initiateCall(const std::string& number, const sip::UUID& uuid,
                              std::function<void(sip::Result<CallPtr>)> completion) = 0;
    virtual void setIsOneExternalCallRegistered(bool value) = 0;
    virtual void onWorkerThreadWhenRunning(std::function<void()> work) = 0;
    virtual void refreshInfos(const CallPtr& call) = 0;
    virtual void sendDTMF(const CallPtr& call, const std::string& digits, bool silent, VoidCompletion completion) = 0;
    // True once the default account has a registration, false at the deadline.
    virtual void waitForRegisteredAccount(double seconds, std::function<void(bool registered)> completion) = 0;
    virtual void setMute(bool mute) = 0;
    virtual void startAudioIfNeeded(const std::string& function, const std::string& file, int line) = 0;
    virtual void stopAudio() = 0;
};

std::shared_ptr<CallProviderSIPLink> makeSharedCallProviderSIPLink();

}  // namespace app
