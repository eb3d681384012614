#pragma once
// The registry through which the user agent and the engine's callbacks reach
// the managers of the SIP layer. One registry is current at a time; the
// runtime manager installs it at start-up. Each slot is typed by the small
// interface below that its object implements; the managers of accounts, calls,
// pushes and subscriptions live in their own parts of the layer.
//
// Engine objects travel as the engine's own opaque handles (declared here so
// no engine header is needed). They are valid on the SIP worker thread only,
// where every callback is delivered.

#include <pjsipkit/Result.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

typedef struct _LinphoneCore LinphoneCore;
typedef struct _LinphoneCall LinphoneCall;
typedef struct _LinphoneAccount LinphoneAccount;
typedef struct _LinphoneFriend LinphoneFriend;

namespace sip {

class SIPSettings;
class SIPStunManager;
class StackTransport;

// A registration result handed from the engine glue to the account manager.
struct PjsuaRegInfo {
    std::int64_t expiration = 0;  // seconds the account asked for; 0 after an unregistration
    std::int64_t code = 0;        // SIP status of the REGISTER answer (0: none arrived)
};

// Completion of a start or of a wait for a running engine.
using StartCompletion = std::function<void(Result<void>)>;

class CoreSIPRuntimeManager {
public:
    virtual ~CoreSIPRuntimeManager() = default;
    virtual bool isAppRunning() const = 0;
    virtual void setIsAppRunning(bool running) = 0;
    virtual bool restartInProgress() const = 0;
    virtual void setRestartInProgress(bool inProgress) = 0;
    // Called once the engine is ready, or with the error that ended the wait.
    virtual void notifyAfterRestartFinished(StartCompletion completion) = 0;
    virtual void startBackgroundTask(const std::string& identifier) = 0;
    virtual void stopBackgroundTask(const std::string& identifier) = 0;
};

class CoreSIPPushManager {
public:
    virtual ~CoreSIPPushManager() = default;
    // Shuts every listed engine transport down (through the transport manager).
    virtual void resetAndFreeTCPTransport() = 0;
    virtual void registerForVoIPPush() = 0;
};

class SIPLogManager {
public:
    virtual ~SIPLogManager() = default;
    virtual std::int32_t savedLogLevel() const = 0;
    virtual void setSavedLogLevel(std::int32_t level) = 0;
    virtual void setLevelForLogging(std::int32_t level) = 0;
    // One line at an engine level (0 most severe .. 6 most detailed).
    virtual void logMessage(const std::string& message, std::int32_t level) = 0;
    // Engine events that stand in for markers in the engine's log text.
    virtual void stackMediaErrorDetected() = 0;  // a call failed 488 while setting up media
    virtual void stackCallMediaEnded() = 0;      // a call's media was torn down
    virtual void stackInviteReceived() = 0;      // an INVITE arrived
    virtual void stackRingingSent() = 0;         // 180 Ringing went out
};

class CoreSIPAccountManager {
public:
    virtual ~CoreSIPAccountManager() = default;
    virtual std::uint64_t numberOfAccounts() const = 0;
    // Called as an engine start begins: the accounts listed now are the ones
    // the start adds again. One added to the new engine while it starts is
    // there already, and adding it a second time would register it twice.
    virtual void markAccountsForRestart() {}
    // Called when that start failed: the next re-add takes every listed
    // account again instead of the failed start's list.
    virtual void forgetAccountsMarkedForRestart() {}
    // Adds the accounts to the freshly started engine (those marked, if the
    // start marked them, else every listed one); calls `completion` once.
    virtual void reAddAllAccountsAfterRestart(std::function<void()> completion) = 0;
    virtual bool sipRegistrationProgessActive() const = 0;
    virtual void refreshRegistrationOfDefaultAccount() = 0;
    virtual int onAccountState(LinphoneAccount* account, const PjsuaRegInfo& info) = 0;
};

class CoreSIPCallManager {
public:
    virtual ~CoreSIPCallManager() = default;
    virtual int onIncomingCall(LinphoneAccount* account, LinphoneCall* call) = 0;
    // A state change without a message (a media update) ...
    virtual int onCallState(LinphoneCall* call) = 0;
    // ... and one with the engine's state value and its message text.
    virtual int onCallState(LinphoneCall* call, int state, const std::string& message) = 0;
    virtual bool shouldRingBackForCall(LinphoneCall* call) = 0;
    // Builds and hands out the dumps of the current calls.
    virtual void createCallDumps() = 0;
};

class CoreSIPBuddyManager {
public:
    virtual ~CoreSIPBuddyManager() = default;
    // A buddy's subscription state or presence changed (the layer's buddy id).
    virtual int onBuddyChange(std::int32_t buddyId) = 0;
};

class CoreSIPTransportManager {
public:
    virtual ~CoreSIPTransportManager() = default;
    virtual void resetAll() = 0;
    // `state`: 0 connected, 1 disconnected, 2 shutdown, 3 destroy.
    virtual void onTransportState(std::int32_t port, const std::shared_ptr<StackTransport>& transport, int state) = 0;
};

class SIPServiceManager {
public:
    struct Managers {
        std::shared_ptr<CoreSIPRuntimeManager> runtime;
        std::shared_ptr<CoreSIPPushManager> push;
        std::shared_ptr<SIPLogManager> log;
        SIPSettings* settings = nullptr;
        SIPStunManager* stun = nullptr;
        std::shared_ptr<CoreSIPAccountManager> account;
        std::shared_ptr<CoreSIPCallManager> call;
        std::shared_ptr<CoreSIPBuddyManager> buddy;
        std::shared_ptr<CoreSIPTransportManager> transport;
    };

    // Makes a new registry with these managers the current one.
    static void initiateWithManagers(Managers managers);
    // The current registry; null before the first initiate. Holding the
    // returned pointer keeps that registry alive across a replacement.
    static std::shared_ptr<const SIPServiceManager> shared();
    // Forgets the current registry (tests).
    static void reset();

    const std::shared_ptr<CoreSIPRuntimeManager>& runtimeManager() const { return m_.runtime; }
    const std::shared_ptr<CoreSIPPushManager>& pushManager() const { return m_.push; }
    const std::shared_ptr<SIPLogManager>& logManager() const { return m_.log; }
    SIPSettings* settings() const { return m_.settings; }
    SIPStunManager* stunManager() const { return m_.stun; }
    const std::shared_ptr<CoreSIPAccountManager>& accountManager() const { return m_.account; }
    const std::shared_ptr<CoreSIPCallManager>& callManager() const { return m_.call; }
    const std::shared_ptr<CoreSIPBuddyManager>& buddyManager() const { return m_.buddy; }
    const std::shared_ptr<CoreSIPTransportManager>& transportManager() const { return m_.transport; }

    explicit SIPServiceManager(Managers managers) : m_(std::move(managers)) {}

private:
    Managers m_;
};

}  // namespace sip
