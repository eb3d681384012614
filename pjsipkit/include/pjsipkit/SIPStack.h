#pragma once
// The narrow interface between the SIP layer and its engine: start, stop and
// step it, play its tones. One production implementation (LinphoneStack);
// tests of the start logic use fakes. Every operation runs on the SIP worker
// thread.

#include <pjsipkit/Result.h>
#include <pjsipkit/SIPServiceManager.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sip {

struct SIPStackConfiguration {
    std::string stunHost;         // empty: no STUN
    bool srtpOptional = true;     // offer SRTP, accept plain RTP
    std::string rootCAListPath;   // empty: the system's trust store
    std::int32_t logLevel = 4;    // engine level 0..6
    std::string appName;
    bool useIPv6 = false;
    std::int32_t poolSize = 1000;  // kept for callers; the engine sizes its own memory
    // Transport state reports of the engine (port, transport, state 0..3).
    std::function<void(std::uint32_t, const std::shared_ptr<StackTransport>&, int)> onTransportState;
};

class SIPStack {
public:
    virtual ~SIPStack() = default;
    // Creates and starts the engine. A failure leaves nothing running.
    virtual Result<void> start(const SIPStackConfiguration& configuration) = 0;
    // Stops and frees the engine; nothing happens when it does not run.
    virtual void destroy() = 0;
    // One engine step; true while calls exist.
    virtual bool iterate() = 0;
    // Keypad and signal tones 0..13 on the local sound device, looping
    // with their cadence; other indexes are ignored.
    virtual void playTone(int index) = 0;
    virtual void stopTone(int index) = 0;
    // Answers an incoming call provisionally with 180 Ringing.
    virtual void startRingCall(LinphoneCall* call) = 0;
    // The engine for the managers; null when not running.
    virtual LinphoneCore* core() const = 0;
};

}  // namespace sip
