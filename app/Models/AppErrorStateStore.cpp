#include "app/Models/AppErrorStateStore.h"

#include <set>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

std::optional<AppErrorState> appErrorStateFromRawValue(std::int64_t raw) {
    switch (raw) {
        case 0: return AppErrorState::ok;
        case 1: return AppErrorState::inProgress;
        case 2: return AppErrorState::notLogedIn;
        case 3: return AppErrorState::unknown;
        case 5: return AppErrorState::error;
        case 6: return AppErrorState::notEnabled;
        default: return std::nullopt;
    }
}

std::string debugDescription(AppErrorState state) {
    switch (state) {
        case AppErrorState::ok: return "QVRGlobalState.ok";
        case AppErrorState::inProgress: return "QVRGlobalState.inProgress";
        case AppErrorState::notLogedIn: return "QVRGlobalState.notLogedIn";
        case AppErrorState::unknown: return "QVRGlobalState.unknown";
        case AppErrorState::error: return "QVRGlobalState.error";
        case AppErrorState::notEnabled: return "QVRGlobalState.notEnabled";
    }
    return "QVRGlobalState.unknown";
}

std::string displayText(AppErrorState state) {
    using framework::L10n;
    switch (state) {
        case AppErrorState::ok: return L10n::ok();
        case AppErrorState::inProgress: return L10n::globalStateInProgress();
        case AppErrorState::notLogedIn: return L10n::imStatusOffline();
        case AppErrorState::unknown: return L10n::unknown();
        case AppErrorState::error: return L10n::error();
        case AppErrorState::notEnabled: return L10n::notDefined();
    }
    return L10n::unknown();
}

std::string localizedDescription(GlobalStateError) { return "The network is unreachable"; }

std::optional<std::string> globalPresenceText(std::int64_t globalPEPState, const std::optional<std::string>& customText) {
    using framework::L10n;
    if (globalPEPState < 0 || globalPEPState > 2) return std::nullopt;
    if (customText) return customText;
    if (globalPEPState == 0) return L10n::imStatusOnline();
    if (globalPEPState == 1) return L10n::imStatusAway();
    return L10n::imStatusDnd();
}

std::string AppErrorStateStore::rawValue(XMPPError error) {
    switch (error) {
        case XMPPError::missingUserData: return "missingUserData";
        case XMPPError::missingDBKey: return "missingDBKey";
        case XMPPError::appRepositoryOpenError: return "appRepositoryOpenError";
        case XMPPError::missingDBKeyExistingRepositoryies: return "missingDBKeyExistingRepositoryies";
        case XMPPError::imStartUPDBError: return "imStartUPDBError";
    }
    return "";
}

std::string AppErrorStateStore::areaName(Key key) {
    switch (key) {
        case Key::rpc: return "RPC_STATUS";
        case Key::sip: return "SIP_STATUS";
        case Key::xmpp: return "XMPP_STATUS";
    }
    return "";
}

AppErrorStateStore& AppErrorStateStore::shared() {
    // Lives for the process: SIP and chat callbacks may still report while
    // static objects go away.
    static auto* store = new AppErrorStateStore(Options{});
    return *store;
}

AppErrorStateStore::AppErrorStateStore(Options options) : options_(std::move(options)) {
    if (!options_.logger) options_.logger = qvlogging::LoggerProvider::shared();
    if (!options_.notificationCenter) options_.notificationCenter = &platform::NotificationCenter::defaultCenter();
    if (!options_.trackEvent) {
        options_.trackEvent = [](const std::string& name) {
            framework::EventTracker::trackEvent(name, framework::EventTracker::sipMetaData(),
                                                framework::EventTrackerFlag::default_);
        };
    }
    values_ = {{Key::rpc, AppErrorState::unknown}, {Key::sip, AppErrorState::inProgress}, {Key::xmpp, AppErrorState::unknown}};
    // The notification centre delivers on the posting thread; the reset is
    // handed to the main queue as the platform's main operation queue would.
    foregroundObserver_ = options_.notificationCenter->addObserver(
        platform::AppLifecycle::kWillEnterForeground, [this](const platform::Notification&) {
            platform::MainQueue::async([this] {
                {
                    std::lock_guard lock(mutex_);
                    firstInProgress_.reset();
                }
                currentGlobalState();
            });
        });
}

AppErrorStateStore::~AppErrorStateStore() = default;

qvlogging::Logger& AppErrorStateStore::log() const { return *options_.logger; }

platform::Clock::time_point AppErrorStateStore::now() const {
    return options_.clock ? options_.clock->now() : platform::MainQueue::clock()->now();
}

platform::Publisher<AppErrorState> AppErrorStateStore::myGlobalStatePublisher() const {
    return myGlobalState_.publisher();
}

std::map<AppErrorStateStore::Key, AppErrorState> AppErrorStateStore::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

AppErrorState AppErrorStateStore::value(Key key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    return found == values_.end() ? AppErrorState::unknown : found->second;
}

std::optional<AppErrorStateStore::XMPPError> AppErrorStateStore::lastXMPPError() const {
    std::lock_guard lock(mutex_);
    return lastXMPPError_;
}

std::optional<platform::Clock::time_point> AppErrorStateStore::firstInProgress() const {
    std::lock_guard lock(mutex_);
    return firstInProgress_;
}

AppErrorState AppErrorStateStore::set(AppErrorState state, Key key, const std::optional<std::string>& error,
                                      std::optional<XMPPError> xmppError) {
    const std::string area = areaName(key);
    log().info(area + " -> " + debugDescription(state));
    std::optional<std::string> event;
    AppErrorState result;
    bool unchanged;
    {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        const AppErrorState old = found == values_.end() ? AppErrorState::unknown : found->second;
        unchanged = old == state;
        if (key == Key::xmpp) {
            if (state == AppErrorState::ok) lastXMPPError_.reset();
            if (xmppError) {
                lastXMPPError_ = xmppError;
                event = "XMPPERROR_" + rawValue(*xmppError);
            }
        }
        values_[key] = state;
        result = computeLocked();
    }
    if (event) options_.trackEvent(*event);
    const std::string line = "CSP: Did Change " + area + ": " + displayText(state) + ") " + error.value_or("");
    if (unchanged) {
        log().info(line + " (No-Change)");
    } else {
        log().warning(line);
    }
    notifyBasedOn(result);
    return result;
}

AppErrorState AppErrorStateStore::currentGlobalState() {
    AppErrorState result;
    {
        std::lock_guard lock(mutex_);
        result = computeLocked();
    }
    notifyBasedOn(result);
    return result;
}

AppErrorState AppErrorStateStore::inProgressRuleLocked() {
    const auto current = now();
    if (!firstInProgress_) {
        firstInProgress_ = current;
        return AppErrorState::inProgress;
    }
    if (current - *firstInProgress_ > std::chrono::duration<double>(kInProgressLimit)) return AppErrorState::error;
    return AppErrorState::inProgress;
}

AppErrorState AppErrorStateStore::computeLocked() {
    const auto settings = options_.settings ? options_.settings.get() : &framework::SharedDefaults::shared();
    if (settings->srtpErrorMode.wrappedValue()) return AppErrorState::error;
    std::set<AppErrorState> distinct;
    for (const auto& [key, state] : values_) distinct.insert(state);
    auto any = [&](AppErrorState s) { return distinct.count(s) > 0; };
    if (any(AppErrorState::inProgress)) return inProgressRuleLocked();
    if (distinct.size() == 1) {
        const auto only = *distinct.begin();
        if (only == AppErrorState::ok) firstInProgress_.reset();
        return only;
    }
    if (any(AppErrorState::unknown)) return AppErrorState::unknown;
    if (any(AppErrorState::error)) return AppErrorState::error;
    if (any(AppErrorState::notLogedIn)) return AppErrorState::notLogedIn;
    // Only ok mixed with notEnabled is left.
    firstInProgress_.reset();
    return AppErrorState::ok;
}

void AppErrorStateStore::notifyBasedOn(AppErrorState newState) {
    // The comparison reads the published value on the calling thread; two
    // quick changes may both schedule, and are applied in order.
    if (myGlobalState_.value() == newState) return;
    platform::MainQueue::async([this, newState] {
        log().warning("CSP: Did Change GLOBAL_STATUS: " + displayText(newState) + ")");
        myGlobalState_.send(newState);
    });
}

}  // namespace app
