#pragma once
// The system call service as the call provider sees it: handles, the seven
// call actions, transactions, the system's calls with their observer, the
// provider with its configuration and delegate, and the call controller.
//
// The desktop has no system call service, so `CXCallSystem` stands in for
// it in-process and performs at once what the system would: a requested
// transaction hands its actions to the provider's delegate on the main
// queue, in order; a fulfilled start or answer action activates the audio
// session (the platform audio port) and tells the delegate, and the last
// call that ends deactivates it; the observer lists a call from its start
// action (or its report as incoming) until it is reported ended; every end
// report is recorded. Calls of other applications can be added to it.
//
// Threads: any; the state takes its own lock, and every delegate callback
// is delivered on the main queue (platform::MainQueue).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/CallProviderDelegate/CXCallEndedReason.h"
#include "pjsipkit/UUID.h"

namespace sip {
class AudioSessionPort;
}

namespace app {

enum class CXHandleType { generic = 1, phoneNumber = 2, emailAddress = 3 };

struct CXHandle {
    CXHandleType type = CXHandleType::generic;
    std::string value;
};

// One action the system wants carried out. It is completed once: the first
// fulfil or fail counts, later ones are ignored.
class CXAction {
public:
    enum class State { pending, fulfilled, failed };
    virtual ~CXAction() = default;
    const sip::UUID& uuid() const { return uuid_; }
    State state() const;
    void fulfill();
    void fail();
    virtual std::string description() const;

protected:
    CXAction() : uuid_(sip::UUID::random()) {}

private:
    friend class CXCallSystem;
    void complete(State state);
    sip::UUID uuid_;
    mutable std::mutex mutex_;
    State state_ = State::pending;
    std::function<void(const CXAction&, State)> onComplete_;
};

class CXCallAction : public CXAction {
public:
    explicit CXCallAction(sip::UUID callUUID) : callUUID_(std::move(callUUID)) {}
    const sip::UUID& callUUID() const { return callUUID_; }
    std::string description() const override;

private:
    sip::UUID callUUID_;
};

class CXStartCallAction final : public CXCallAction {
public:
    CXStartCallAction(sip::UUID callUUID, CXHandle handle) : CXCallAction(std::move(callUUID)), handle_(std::move(handle)) {}
    const CXHandle& handle() const { return handle_; }

private:
    CXHandle handle_;
};

class CXAnswerCallAction final : public CXCallAction {
public:
    using CXCallAction::CXCallAction;
};

class CXEndCallAction final : public CXCallAction {
public:
    using CXCallAction::CXCallAction;
};

class CXSetHeldCallAction final : public CXCallAction {
public:
    CXSetHeldCallAction(sip::UUID callUUID, bool onHold) : CXCallAction(std::move(callUUID)), onHold_(onHold) {}
    bool isOnHold() const { return onHold_; }

private:
    bool onHold_;
};

class CXSetMutedCallAction final : public CXCallAction {
public:
    CXSetMutedCallAction(sip::UUID callUUID, bool muted) : CXCallAction(std::move(callUUID)), muted_(muted) {}
    bool isMuted() const { return muted_; }

private:
    bool muted_;
};

class CXSetGroupCallAction final : public CXCallAction {
public:
    CXSetGroupCallAction(sip::UUID callUUID, std::optional<sip::UUID> groupWith)
        : CXCallAction(std::move(callUUID)), groupWith_(std::move(groupWith)) {}
    const std::optional<sip::UUID>& callUUIDToGroupWith() const { return groupWith_; }

private:
    std::optional<sip::UUID> groupWith_;
};

class CXPlayDTMFCallAction final : public CXCallAction {
public:
    CXPlayDTMFCallAction(sip::UUID callUUID, std::string digits)
        : CXCallAction(std::move(callUUID)), digits_(std::move(digits)) {}
    const std::string& digits() const { return digits_; }

private:
    std::string digits_;
};

struct CXTransaction {
    sip::UUID uuid = sip::UUID::random();
    std::vector<std::shared_ptr<CXAction>> actions;
};

// A call the system knows (of this or another application).
struct CXCall {
    sip::UUID uuid;
    bool outgoing = false;
    bool onHold = false;
    bool hasConnected = false;
    bool hasEnded = false;
    std::string description() const;
};

struct CXProviderConfiguration {
    int maximumCallsPerCallGroup = 5;
    int maximumCallGroups = 2;
    std::optional<std::vector<std::uint8_t>> iconTemplateImageData;  // PNG
    std::optional<std::string> ringtoneSound;                        // a file name
    std::set<CXHandleType> supportedHandleTypes;
    bool includesCallsInRecents = true;
};

class CXCallObserverDelegate {
public:
    virtual ~CXCallObserverDelegate() = default;
    virtual void callObserverCallChanged(const CXCall& call) = 0;
};

class CXProviderDelegate {
public:
    virtual ~CXProviderDelegate() = default;
    virtual void providerDidReset() = 0;
    virtual void providerDidBegin() = 0;
    // Every action of a requested transaction; the delegate fulfils or fails it.
    virtual void providerPerform(const std::shared_ptr<CXAction>& action) = 0;
    virtual void providerTimedOutPerforming(const CXAction& action) = 0;
    virtual void providerDidActivateAudioSession() = 0;
    virtual void providerDidDeactivateAudioSession() = 0;
};

// The desktop stand-in of the system call service.
class CXCallSystem : public std::enable_shared_from_this<CXCallSystem> {
public:
    struct EndReport {
        sip::UUID uuid;
        std::chrono::system_clock::time_point endedAt;
        CXCallEndedReason reason;
    };

    // `audio` is the platform audio session the system activates for calls;
    // `activatesAudio` false: a system that never does (tests of the waits).
    static std::shared_ptr<CXCallSystem> create(std::shared_ptr<sip::AudioSessionPort> audio, bool activatesAudio = true);

    // Provider side.
    void setProviderDelegate(std::weak_ptr<CXProviderDelegate> delegate);
    void setProviderConfiguration(CXProviderConfiguration configuration);
    CXProviderConfiguration providerConfiguration() const;
    void reportCallEnded(const sip::UUID& uuid, std::chrono::system_clock::time_point endedAt, CXCallEndedReason reason);
    void reportNewIncomingCall(const sip::UUID& uuid, const CXHandle& handle);
    std::vector<EndReport> endReports() const;

    // Call controller side: the completion gets no error (on the main queue)
    // once every action was handed over.
    void request(CXTransaction transaction, std::function<void(std::optional<std::string> error)> completion);

    // Observer side: every call the system knows, in the order it learnt of them.
    std::vector<CXCall> calls() const;
    void setObserverDelegate(std::weak_ptr<CXCallObserverDelegate> delegate);
    // A call of another application (tests and desktop hand-overs).
    void addCallOfOtherApplication(CXCall call);
    bool audioActive() const;

private:
    CXCallSystem(std::shared_ptr<sip::AudioSessionPort> audio, bool activatesAudio)
        : audio_(std::move(audio)), activatesAudio_(activatesAudio) {}
    void actionCompleted(const CXAction& action, CXAction::State state);
    void addCall(CXCall call);
    void removeCall(const sip::UUID& uuid);
    void changed(const CXCall& call);
    // On the main queue, when a delegate is set then.
    void toProviderDelegate(std::function<void(CXProviderDelegate&)> work);
    void activateAudio();
    void deactivateAudioIfIdle();

    std::shared_ptr<sip::AudioSessionPort> audio_;
    const bool activatesAudio_;
    mutable std::mutex mutex_;
    std::weak_ptr<CXProviderDelegate> providerDelegate_;
    std::weak_ptr<CXCallObserverDelegate> observerDelegate_;
    CXProviderConfiguration configuration_;
    std::vector<CXCall> calls_;
    std::vector<EndReport> endReports_;
    bool audioActive_ = false;
};

// The three faces of the system service the application holds: the
// provider (reports and delegate), the call observer and the controller.
class CXProvider {
public:
    CXProvider(std::shared_ptr<CXCallSystem> system, CXProviderConfiguration configuration) : system_(std::move(system)) {
        system_->setProviderConfiguration(std::move(configuration));
    }
    CXProviderConfiguration configuration() const { return system_->providerConfiguration(); }
    // Callbacks come on the main queue.
    void setDelegate(std::weak_ptr<CXProviderDelegate> delegate) { system_->setProviderDelegate(std::move(delegate)); }
    void reportCall(const sip::UUID& uuid, std::chrono::system_clock::time_point endedAt, CXCallEndedReason reason) {
        system_->reportCallEnded(uuid, endedAt, reason);
    }
    void reportNewIncomingCall(const sip::UUID& uuid, const CXHandle& handle) { system_->reportNewIncomingCall(uuid, handle); }

private:
    std::shared_ptr<CXCallSystem> system_;
};

class CXCallObserver {
public:
    explicit CXCallObserver(std::shared_ptr<CXCallSystem> system) : system_(std::move(system)) {}
    std::vector<CXCall> calls() const { return system_->calls(); }
    // Callbacks come on the main queue.
    void setDelegate(std::weak_ptr<CXCallObserverDelegate> delegate) { system_->setObserverDelegate(std::move(delegate)); }
    std::string description() const { return "<CXCallObserver calls: " + std::to_string(calls().size()) + ">"; }

private:
    std::shared_ptr<CXCallSystem> system_;
};

class CXCallController {
public:
    explicit CXCallController(std::shared_ptr<CXCallSystem> system) : system_(system), callObserver_(system) {}
    const CXCallObserver& callObserver() const { return callObserver_; }
    CXCallObserver& callObserver() { return callObserver_; }
    void request(CXTransaction transaction, std::function<void(std::optional<std::string> error)> completion) {
        system_->request(std::move(transaction), std::move(completion));
    }

private:
    std::shared_ptr<CXCallSystem> system_;
    CXCallObserver callObserver_;
};

}  // namespace app
