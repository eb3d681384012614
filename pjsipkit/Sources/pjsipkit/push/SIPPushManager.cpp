// VoIP pushes: registry, token, incoming pushes and the delayed check.

#include <pjsipkit/push/SIPPushManager.h>

#include "DoubleText.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLayer.h>
#include <pjsipkit/calls/SIPCallManager.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>

#include <platform/MainQueue.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace sip {

namespace {

// Limits the payload text in a log line, counted in bytes.
constexpr std::size_t kMaximumPayloadDescription = 2048;
// Seconds between 1970-01-01 and 2001-01-01, the epoch of stored dates.
constexpr double kReferenceDateOffset = 978307200.0;


// Declared ahead because payloads and values describe each other recursively.
void describe(const platform::DefaultsValue& value, std::string& out);

// Stops early once the text passes the limit, leaving the closing bracket off. The text may
// overshoot by then, since a value's string is appended whole; the overload that returns a string
// makes the final cut.
void describe(const platform::PushPayload& payload, std::string& out) {
    out += "[";
    bool first = true;
    for (const auto& [key, value] : payload) {
        if (!first) out += ", ";
        first = false;
        out += "\"" + key + "\": ";
        describe(value, out);
        if (out.size() > kMaximumPayloadDescription) return;
    }
    out += "]";
}

// Binary data is shown only by its size, and a value of a kind not tested here adds nothing.
// Nested arrays and dictionaries share the one output string, so the limit applies to the whole
// text and not to each level.
void describe(const platform::DefaultsValue& value, std::string& out) {
    if (auto* text = value.get<std::string>()) out += "\"" + *text + "\"";
    else if (auto* number = value.get<std::int64_t>()) out += std::to_string(*number);
    else if (auto* real = value.get<double>()) out += doubleText(*real);
    else if (auto* flag = value.get<bool>()) out += *flag ? "true" : "false";
    else if (auto* data = value.get<platform::DefaultsValue::Data>()) out += std::to_string(data->size()) + " bytes";
    else if (auto* array = value.get<platform::DefaultsValue::Array>()) {
        out += "(";
        for (std::size_t i = 0; i < array->size() && out.size() <= kMaximumPayloadDescription; ++i) {
            if (i) out += ", ";
            describe((*array)[i], out);
        }
        out += ")";
    } else if (auto* dictionary = value.get<platform::DefaultsValue::Dictionary>()) {
        describe(*dictionary, out);
    }
}

// The exact cut happens here: a text of 3000 bytes keeps its first 2048 and gains "...", while one
// of exactly 2048 stays as it is.
std::string describe(const platform::PushPayload& payload) {
    std::string out;
    describe(payload, out);
    if (out.size() > kMaximumPayloadDescription) out = out.substr(0, kMaximumPayloadDescription) + "...";
    return out;
}

// A date stored as seconds since 2001-01-01 UTC, as text.
std::string dateText(std::optional<double> secondsSinceReference) {
    // A missing date gets a fixed text from year 1, so the log line keeps its form.
    if (!secondsSinceReference) return "0001-01-01 00:00:00 +0000";
    // floor() rounds down for times before 1970 as well, where a plain cast would round towards
    // zero: -0.5 becomes -1, not 0. A stored 0.0 gives 978307200, printed as 2001-01-01 00:00:00.
    const std::time_t unix = static_cast<std::time_t>(std::floor(*secondsSinceReference + kReferenceDateOffset));
    std::tm utc{};
    gmtime_r(&unix, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

// Counts from the same epoch as the stored startup date, so the two can be subtracted directly.
double nowSinceReference() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kReferenceDateOffset;
}

}  // namespace

const char* SIPPushManager::rawValue(InactivityReason reason) {
    switch (reason) {
        case InactivityReason::background: return "background";
        case InactivityReason::afterCall: return "afterCall";
        case InactivityReason::pushTimeout: return "pushTimeout";
        case InactivityReason::afterExternalCall: return "afterExternalCall";
    }
    return "background";
}

// Goes through rawValue() so the two directions cannot drift apart in spelling. A new reason must
// also be added to this list, or its text gives nullopt.
std::optional<SIPPushManager::InactivityReason> SIPPushManager::inactivityReason(const std::string& rawValue) {
    for (auto reason : {InactivityReason::background, InactivityReason::afterCall, InactivityReason::pushTimeout,
                        InactivityReason::afterExternalCall}) {
        if (rawValue == SIPPushManager::rawValue(reason)) return reason;
    }
    return std::nullopt;
}

// Writes the high half of each byte first and keeps leading zeros, so the bytes 0x0A 0xF3 give
// "0af3" and the text is always twice as long as the input.
std::string SIPPushManager::hexString(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

// The static is built once, on first use, even when several threads arrive together. It lives
// until the program ends.
std::shared_ptr<SIPPushManager> SIPPushManager::shared() {
    static const std::shared_ptr<SIPPushManager> manager = create(SIPLayer::pushEnvironment(
        SIPAccountManager::shared(), SIPCallManager::shared(), SIPSubscriptionManager::shared()));
    return manager;
}

// The manager has to be owned by a shared_ptr, because its delayed work takes shared_from_this()
// or weak_from_this(). An instance held in another way would throw at the first
// shared_from_this().
std::shared_ptr<SIPPushManager> SIPPushManager::create(Environment environment) {
    return std::make_shared<SIPPushManager>(std::move(environment));
}

// Only the defaults store and the registry factory are filled in here, so later code uses both
// without a check. The other hooks may stay empty and are tested where they are called.
SIPPushManager::SIPPushManager(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.defaults) environment_.defaults = platform::DefaultsSuite::standard();
    if (!environment_.makeRegistry) {
        environment_.makeRegistry = [](platform::PushRegistry::CallbackQueue queue) {
            return std::make_shared<platform::DesktopPushRegistry>(std::move(queue));
        };
    }
}

// Gives a strong pointer, or null once the delegate is gone. Callers use it after the lock is
// released, so a delegate may call back into the manager without deadlocking on the mutex.
std::shared_ptr<SIPPushManagerDelegate> SIPPushManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SIPPushManager::setDelegate(std::weak_ptr<SIPPushManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::optional<platform::Clock::time_point> SIPPushManager::lastPushDate() const {
    std::lock_guard lock(mutex_);
    return lastPushDate_;
}

void SIPPushManager::setLastPushDate(std::optional<platform::Clock::time_point> date) {
    std::lock_guard lock(mutex_);
    lastPushDate_ = date;
}

// A non-empty token in memory wins; a missing or empty one is looked up in the defaults store. The
// store is read with the mutex released, and what it gives is kept for the next call.
std::optional<std::string> SIPPushManager::voipPushToken() {
    {
        std::lock_guard lock(mutex_);
        if (voipPushToken_ && !voipPushToken_->empty()) return voipPushToken_;
    }
    auto stored = environment_.defaults->string(kVoipPushKey);
    std::lock_guard lock(mutex_);
    if (stored) voipPushToken_ = stored;
    return voipPushToken_;
}

// Memory changes first, under the lock, and the store after it is released. Passing nullopt also
// removes the stored key, so that voipPushToken() does not bring an old token back from the store.
void SIPPushManager::setVoipPushToken(std::optional<std::string> token) {
    {
        std::lock_guard lock(mutex_);
        voipPushToken_ = token;
    }
    if (token) (void)environment_.defaults->set(kVoipPushKey, platform::DefaultsValue(*token));
    else (void)environment_.defaults->remove(kVoipPushKey);
}

std::shared_ptr<platform::PushRegistry> SIPPushManager::registry() const {
    std::lock_guard lock(mutex_);
    return registry_;
}

// Returns at once; the registry is made on the main queue after the configured delay, and
// registry() does not give it before that. The weak pointer lets the manager be destroyed during
// the wait, in which case nothing is registered.
void SIPPushManager::registerForVoIPPush() {
    std::weak_ptr<SIPPushManager> weak = weak_from_this();
    Dispatch::sleepForMain(SIPSettings::shared().pushRegistryStartDelay(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        SIPLogger::shared().warning([] { return "Init Push Registry setting deletate to self"; },
                                    "registerForVoIPPush()");
        auto registry = self->environment_.makeRegistry(
            [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); });
        // The delegate is set before the push types are requested, so that any callback the
        // request sets off already has its receiver.
        registry->setDelegate(self);
        registry->setDesiredPushTypes({platform::PushRegistry::kTypeVoIP});
        (void)registry->pushToken(platform::PushRegistry::kTypeVoIP);
        std::lock_guard lock(self->mutex_);
        self->registry_ = std::move(registry);
    });
}

void SIPPushManager::pushRegistryDidUpdate(platform::PushRegistry&, const platform::PushToken& token,
                                           const std::string& type) {
    if (type != platform::PushRegistry::kTypeVoIP) {
        SIPLogger::shared().warning([] { return "Voip Handling is Disabled in SIPSettings"; },
                                    "pushRegistry(_:didUpdate:for:)");
        return;
    }
    const std::string text = hexString(token);
    // The token identifies this device to the push service: never in a log.
    SIPLogger::shared().warning([] { return "new voip Token <redacted>"; }, "pushRegistry(_:didUpdate:for:)");
    // Stored before the delegate is told, so a delegate that asks for voipPushToken() in its
    // callback finds the new one.
    setVoipPushToken(text);
    if (auto receiver = delegate()) receiver->pushManagerDidUpdateVoIPToken(*this, text);
}

void SIPPushManager::pushRegistryDidInvalidatePushToken(platform::PushRegistry&, const std::string& type) {
    if (type != platform::PushRegistry::kTypeVoIP) {
        SIPLogger::shared().warning([] { return "Voip Handling is Disabled in SIPSettings"; },
                                    "pushRegistry(_:didInvalidatePushTokenFor:)");
        return;
    }
    SIPLogger::shared().error([] { return "PKPushRegistry did invalidate token for VoIP"; },
                              "pushRegistry(_:didInvalidatePushTokenFor:)");
    // Clears both the memory and the stored copy. The delegate is not told about it.
    setVoipPushToken(std::nullopt);
}

// Records the push, opens a background task, offers the payload to the delegate and schedules the
// delayed check, then calls the completion. The completion does not wait for the delegate's
// further work or for the check; the background task spans that time and is stopped by a later
// timer.
void SIPPushManager::pushRegistryDidReceiveIncomingPush(platform::PushRegistry&, const platform::PushPayload& payload,
                                                        const std::string& type, std::function<void()> completion) {
    const char* fn = "pushRegistry(_:didReceiveIncomingPushWith:for:completion:)";
    auto& log = SIPLogger::shared();
    if (type != platform::PushRegistry::kTypeVoIP) {
        log.warning([] { return "Voip Handling is Disabled in SIPSettings"; }, fn);
        return;
    }
    // Recorded first, because prepareSIPForInactivty() refuses to unregister accounts shortly
    // after this date, and the handlers below may lead there.
    setLastPushDate(platform::MainQueue::clock()->now());
    log.warning([&] { return "Push Payload: " + describe(payload); }, fn);
    checkOrWarnStartUp();
    startBackgroundTask(kBackgroundTaskNamePush);
    // The delegate's answer is ignored: the check is scheduled whatever it returns.
    if (auto receiver = delegate()) (void)receiver->pushManagerShouldHandlePush(*this, payload, type);
    const double wait = SIPSettings::shared().pushSleepForRegistration();
    log.info([&] { return "Push will wait " + doubleText(wait) + " for net change"; }, fn);
    // The strong pointer keeps the manager alive until the timer has run.
    auto self = shared_from_this();
    background(wait, [self] { self->unregisterAfterTimeout(); });
    log.info([] { return "Calling Completion of push handler"; }, fn);
    if (completion) completion();
}

// Only logs; nothing depends on the result. The distance is taken as an absolute value, so a start
// date slightly ahead of the clock still counts as recent. Without a stored date the warning is
// skipped.
void SIPPushManager::checkOrWarnStartUp() {
    const std::optional<double> start = environment_.defaults->real(kStartupDateKey);
    const std::string text = dateText(start);
    SIPLogger::shared().info([&] { return "Push Payload received. App Startup Time: " + text; }, "checkOrWarnStartUp()");
    if (start && std::fabs(nowSinceReference() - *start) < kRestartWarningWindow) {
        SIPLogger::shared().warning([&] { return "Probably Restarted for Push. Restart Time: " + text; },
                                    "checkOrWarnStartUp()");
    }
}

// Runs after the push wait and adds two more waits of timeoutForCallCheck. After the first, the
// application state is checked; after the second, the push background task is stopped. With a push
// wait of 5 and a check timeout of 10 seconds, for example, the check comes 15 seconds after the
// push and the stop 25 seconds after it.
void SIPPushManager::unregisterAfterTimeout() {
    SIPLogger::shared().info([] { return "."; }, "unregisterAfterTimeout()");
    auto self = shared_from_this();
    background(timeoutForCallCheck, [self] {
        SIPLogger::shared().info([] { return "Will check after incoming push for onAfterCall"; },
                                 "unregisterAfterTimeout()");
        // The state is read on the main queue, at the moment of the check, so an application
        // opened since the push keeps its registration.
        Dispatch::main([self] {
            const auto state = self->applicationState();
            SIPLogger::shared().error([&] { return std::string("On After Call ") + SIPAccountManager::text(state); },
                                      "unregisterAfterTimeout()");
            if (state == SIPAccountManager::AppState::background) {
                self->prepareSIPForInactivty(InactivityReason::pushTimeout);
            }
        });
        // Timed from here and not tied to the end of the withdrawal, so the task is also stopped
        // when no withdrawal was started.
        self->background(timeoutForCallCheck, [self] { self->stopBackgroundTask(kBackgroundTaskNamePush); });
    });
}

// Without a hook the state counts as active, so neither the push timeout nor the end of a call
// starts a withdrawal.
SIPAccountManager::AppState SIPPushManager::applicationState() const {
    return environment_.applicationState ? environment_.applicationState() : SIPAccountManager::AppState::active;
}

void SIPPushManager::onWorker(Work work) const {
    if (environment_.onWorker) environment_.onWorker(std::move(work));
    else SIPDispatch::async(std::move(work));
}

// The hook replaces the real timer completely, delay included, so it decides when, and on which
// thread, the work runs.
void SIPPushManager::background(double seconds, Work work) const {
    if (environment_.background) environment_.background(seconds, std::move(work));
    else Dispatch::sleepForBackground(seconds, std::move(work));
}

void SIPPushManager::startBackgroundTask(const std::string& name) const {
    if (environment_.startBackgroundTask) environment_.startBackgroundTask(name);
    else SIPRuntimeManager::instance()->startBackgroundTask(name);
}

void SIPPushManager::stopBackgroundTask(const std::string& name) const {
    if (environment_.stopBackgroundTask) environment_.stopBackgroundTask(name);
    else SIPRuntimeManager::instance()->stopBackgroundTask(name);
}

}  // namespace sip
