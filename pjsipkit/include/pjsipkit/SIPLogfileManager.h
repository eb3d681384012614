#pragma once
// The log router of the SIP layer: where the application plugs its logger in,
// the owner of the engine's log level (persisted under "X-SIP-LOGLEVELPersist"
// in the standard defaults), and the entry of every engine line and every
// line of the layer's core. Lines are routed to SIPLogger by engine level
// (0,1 severe; 2 error; 3 warning; 4,5 info; 6 debug; else verbose).
//
// Digest credentials never reach the logs: the values of Authorization and
// Proxy-Authorization headers in a line (whole SIP messages are logged from
// engine level 4 on) are replaced by their scheme and "***".
//
// Four engine events stand where the engine's log text would have been
// watched for markers: a media error, the end of a call's media (call dumps),
// and the time from a received INVITE to the 180 answer.

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPServiceManager.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {
class Clock;
class DefaultsSuite;
}  // namespace platform

namespace sip {

class SIPSettings;

class SIPLogfileManager : public SIPLogManager {
public:
    static constexpr const char* kLogLevelKey = "X-SIP-LOGLEVELPersist";
    // Applies a level to the running engine (called on the SIP worker thread).
    using LevelApplier = std::function<void(std::int32_t level)>;

    static SIPLogfileManager& shared();
    static std::shared_ptr<SIPLogfileManager> sharedPointer();

    // Nulls: the standard defaults suite, the shared settings, the system
    // clock, the engine's own level applier.
    explicit SIPLogfileManager(std::shared_ptr<platform::DefaultsSuite> defaults = nullptr,
                               SIPSettings* settings = nullptr, std::shared_ptr<platform::Clock> clock = nullptr,
                               LevelApplier applier = nullptr);

    void updateLogger(std::shared_ptr<SIPLoggerProtocol> logger);
    void updateInfoLog(std::shared_ptr<const SIPLogHook> hook);
    void updateErrorLog(std::shared_ptr<const SIPLogHook> hook);
    void updateVerboseLog(std::shared_ptr<const SIPLogHook> hook);
    void updateWarningLog(std::shared_ptr<const SIPLogHook> hook);

    std::function<void()> onMediaError170488Detected() const;
    void setOnMediaError170488Detected(std::function<void()> handler);

    // SIPLogManager
    std::int32_t savedLogLevel() const override { return savedLogLevel_.load(); }
    void setSavedLogLevel(std::int32_t level) override { savedLogLevel_.store(level); }
    // Requests a level: raised to 4 while call dumps are enabled; persisted
    // and applied to the engine (asynchronously, on the SIP worker) only
    // when it differs from the persisted one. A negative level is kept and
    // persisted but applied as 0.
    void setLevelForLogging(std::int32_t level) override;
    void logMessage(const std::string& message, std::int32_t level) override;
    void stackMediaErrorDetected() override;
    void stackCallMediaEnded() override;
    void stackInviteReceived() override;
    void stackRingingSent() override;

    // The persisted level (0 when absent).
    std::int64_t persistedLogLevel() const;
    // The level the running engine logs at, read back from the engine: the
    // lowest level showing the engine's current kinds of line (levels 2 and
    // 3 show the same ones); -1 when they match no level.
    static std::int32_t engineLogLevel();

    // The line with Authorization / Proxy-Authorization values masked.
    static std::string maskCredentials(std::string_view line);

private:
    SIPSettings& settings() const;

    std::shared_ptr<platform::DefaultsSuite> defaults_;
    SIPSettings* settings_;
    std::shared_ptr<platform::Clock> clock_;
    LevelApplier applier_;

    std::atomic<std::int32_t> savedLogLevel_{0};
    // Time of the last INVITE in clock ticks; kNoInvite when none.
    static constexpr std::int64_t kNoInvite = INT64_MIN;
    std::atomic<std::int64_t> inviteTicks_{kNoInvite};
    mutable std::mutex handlerMutex_;
    std::shared_ptr<const std::function<void()>> onMediaError_;
};

}  // namespace sip
