#pragma once
// The process-wide record of the connection state of the three service
// areas (the PBX's REST API, the SIP registration, the chat connection),
// folded into one published global state that screens observe.
//
// Threads: set() and currentGlobalState() may be called from any thread; one
// mutex guards the area states, the last chat error and the start of the
// current "in progress" stretch, so a computation and its publication
// decision are one step. The published state is assigned on the main queue
// only, in the order the assignments were scheduled.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Cancellable.h"
#include "platform/Clock.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace framework {
class SharedDefaults;
}
namespace platform {
class NotificationCenter;
}
namespace qvlogging {
class Logger;
}

namespace app {

enum class AppErrorState : std::int8_t { ok = 0, inProgress = 1, notLogedIn = 2, unknown = 3, error = 5, notEnabled = 6 };

// None for 4 and for anything outside 0...6.
std::optional<AppErrorState> appErrorStateFromRawValue(std::int64_t raw);
// "QVRGlobalState.ok" ...
std::string debugDescription(AppErrorState state);
// The localised text shown for a state.
std::string displayText(AppErrorState state);

// The error of the network change handling: the network is gone.
enum class GlobalStateError { unreachable };
std::string localizedDescription(GlobalStateError error);

// The presence display text: 0 online, 1 away, 2 do not disturb (the custom
// text when given), 3 and anything else: none.
std::optional<std::string> globalPresenceText(std::int64_t globalPEPState, const std::optional<std::string>& customText);

class AppErrorStateStore {
public:
    enum class Key { rpc, sip, xmpp };
    enum class XMPPError { missingUserData, missingDBKey, appRepositoryOpenError, missingDBKeyExistingRepositoryies, imStartUPDBError };
    static std::string rawValue(XMPPError error);
    // "RPC_STATUS", "SIP_STATUS", "XMPP_STATUS".
    static std::string areaName(Key key);

    static constexpr double kInProgressLimit = 12.0;

    struct Options {
        // none: the shared settings table (srtpErrorMode).
        std::shared_ptr<framework::SharedDefaults> settings;
        // none: the process logger.
        std::shared_ptr<qvlogging::Logger> logger;
        // none: the main queue's clock at each reading.
        std::shared_ptr<platform::Clock> clock;
        // Where will-enter-foreground is posted; none: the default centre.
        platform::NotificationCenter* notificationCenter = nullptr;
        // Records a usage event by name; none: the event tracker with the
        // SIP metadata and the default flag.
        std::function<void(const std::string&)> trackEvent;
    };

    // The process's store, made with default options on first use.
    static AppErrorStateStore& shared();
    explicit AppErrorStateStore(Options options);
    ~AppErrorStateStore();
    AppErrorStateStore(const AppErrorStateStore&) = delete;
    AppErrorStateStore& operator=(const AppErrorStateStore&) = delete;

    // Stores one area's state and returns the recomputed global state.
    // `error` is the description of what went wrong; it is only logged.
    AppErrorState set(AppErrorState state, Key key, const std::optional<std::string>& error = std::nullopt,
                      std::optional<XMPPError> xmppError = std::nullopt);
    AppErrorState currentGlobalState();
    // Publishes `newState` on the main queue when it differs from the
    // published one.
    void notifyBasedOn(AppErrorState newState);

    AppErrorState myGlobalState() const { return myGlobalState_.value(); }
    platform::Publisher<AppErrorState> myGlobalStatePublisher() const;
    std::map<Key, AppErrorState> values() const;
    AppErrorState value(Key key) const;
    std::optional<XMPPError> lastXMPPError() const;
    std::optional<platform::Clock::time_point> firstInProgress() const;

private:
    AppErrorState computeLocked();
    AppErrorState inProgressRuleLocked();
    platform::Clock::time_point now() const;
    qvlogging::Logger& log() const;

    Options options_;
    platform::CurrentValueSubject<AppErrorState> myGlobalState_{AppErrorState::inProgress};
    mutable std::mutex mutex_;
    std::map<Key, AppErrorState> values_;
    std::optional<XMPPError> lastXMPPError_;
    std::optional<platform::Clock::time_point> firstInProgress_;
    platform::Cancellable foregroundObserver_;
};

}  // namespace app
