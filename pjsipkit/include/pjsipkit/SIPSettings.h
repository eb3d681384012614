/*
 * Keeps one value per option behind a getter, and for nearly all of them a setter, with every
 * default given at the member's declaration. Flags and numbers sit in separate atomics, while
 * texts and the header list go through the private read and write helpers, which share one mutex.
 * Setters neither check a value nor tell anyone about it, so a change shows only when a caller
 * asks again. Each getter call stands alone: two calls in a row can straddle another thread's
 * write, so related options are not read as one consistent set.
 */
#pragma once
// The settings of the SIP layer: plain values, read at each use, never stored
// on disk. The application writes them (at start-up, and the restart-related
// ones again when its own preferences change). Values the engine set-up reads
// take effect at the next start of the engine.
//
// Safe to read and write from any thread; a text or list is replaced whole,
// so a reader sees either the old or the new value.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sip {

// A new setting needs a member with its default, a getter and usually a setter. A flag or number
// belongs in an atomic accessed with kRelaxed. A string or container has to go through read and
// write, because touching such a member directly would race with a setter on another thread.
class SIPSettings {
public:
    // Default of defaultStunName: the operator's STUN server (host:3478).
    static constexpr const char* kDefaultStunName = "stun.calvoria.net:3478";

    // The process-wide settings, created with every default on first use.
    static SIPSettings& shared();

    // A fresh object holding every default (tests, or a caller's own copy).
    SIPSettings() = default;
    // With copying deleted, `auto s = SIPSettings::shared();` does not compile. It would otherwise
    // give a detached object whose setters never reach the shared one, so callers bind a reference
    // instead.
    SIPSettings(const SIPSettings&) = delete;
    SIPSettings& operator=(const SIPSettings&) = delete;

    bool autoRegisterOnForeground() const { return autoRegisterOnForeground_.load(kRelaxed); }
    void setAutoRegisterOnForeground(bool value) { autoRegisterOnForeground_.store(value, kRelaxed); }
    bool autoRestartOnReachabilityChangedWithAccountRegistered() const { return autoRestartOnReachabilityChangedWithAccountRegistered_.load(kRelaxed); }
    void setAutoRestartOnReachabilityChangedWithAccountRegistered(bool value) { autoRestartOnReachabilityChangedWithAccountRegistered_.store(value, kRelaxed); }
    bool autoRestartOnForeground() const { return autoRestartOnForeground_.load(kRelaxed); }
    void setAutoRestartOnForeground(bool value) { autoRestartOnForeground_.store(value, kRelaxed); }
    bool autoRestartOnReachabilityChangedWithoutAccountRegistered() const { return autoRestartOnReachabilityChangedWithoutAccountRegistered_.load(kRelaxed); }
    void setAutoRestartOnReachabilityChangedWithoutAccountRegistered(bool value) { autoRestartOnReachabilityChangedWithoutAccountRegistered_.store(value, kRelaxed); }
    bool restartOnManualTimeout() const { return restartOnManualTimeout_.load(kRelaxed); }
    void setRestartOnManualTimeout(bool value) { restartOnManualTimeout_.store(value, kRelaxed); }
    double pushSleepForRegistration() const { return pushSleepForRegistration_.load(kRelaxed); }
    void setPushSleepForRegistration(double value) { pushSleepForRegistration_.store(value, kRelaxed); }
    bool ignoreDuplicateIncomingCalls() const { return ignoreDuplicateIncomingCalls_.load(kRelaxed); }
    void setIgnoreDuplicateIncomingCalls(bool value) { ignoreDuplicateIncomingCalls_.store(value, kRelaxed); }
    bool ignoreIncomingCallsWithoutQVPushID() const { return ignoreIncomingCallsWithoutQVPushID_.load(kRelaxed); }
    void setIgnoreIncomingCallsWithoutQVPushID(bool value) { ignoreIncomingCallsWithoutQVPushID_.store(value, kRelaxed); }
    bool useVOIPPush() const { return useVOIPPush_.load(kRelaxed); }
    void setUseVOIPPush(bool value) { useVOIPPush_.store(value, kRelaxed); }
    double pushRegistryStartDelay() const { return pushRegistryStartDelay_.load(kRelaxed); }
    void setPushRegistryStartDelay(double value) { pushRegistryStartDelay_.store(value, kRelaxed); }
    bool allowMultibleThreads() const { return allowMultibleThreads_.load(kRelaxed); }
    void setAllowMultibleThreads(bool value) { allowMultibleThreads_.store(value, kRelaxed); }
    // Returns a copy by design: a reference would still point at the member after the lock is
    // gone, while a setter may be swapping its contents.
    std::string appIdentifier() const { return read(appIdentifier_); }
    void setAppIdentifier(std::string value) { write(appIdentifier_, std::move(value)); }
    bool callKitMode() const { return callKitMode_.load(kRelaxed); }
    void setCallKitMode(bool value) { callKitMode_.store(value, kRelaxed); }
    bool ignorePAssertedIdentity() const { return ignorePAssertedIdentity_.load(kRelaxed); }
    void setIgnorePAssertedIdentity(bool value) { ignorePAssertedIdentity_.store(value, kRelaxed); }
    bool reinviteCallsAfterNetChange() const { return reinviteCallsAfterNetChange_.load(kRelaxed); }
    void setReinviteCallsAfterNetChange(bool value) { reinviteCallsAfterNetChange_.store(value, kRelaxed); }
    bool autoPlayOnBelegt() const { return autoPlayOnBelegt_.load(kRelaxed); }
    void setAutoPlayOnBelegt(bool value) { autoPlayOnBelegt_.store(value, kRelaxed); }
    std::string defaultStunName() const { return read(defaultStunName_); }
    void setDefaultStunName(std::string value) { write(defaultStunName_, std::move(value)); }
    double maximumNumberOfDayOfLogfiles() const { return maximumNumberOfDayOfLogfiles_.load(kRelaxed); }
    void setMaximumNumberOfDayOfLogfiles(double value) { maximumNumberOfDayOfLogfiles_.store(value, kRelaxed); }
    std::string defaultLogFileName() const { return read(defaultLogFileName_); }
    void setDefaultLogFileName(std::string value) { write(defaultLogFileName_, std::move(value)); }
    std::string appName() const { return read(appName_); }
    void setAppName(std::string value) { write(appName_, std::move(value)); }
    bool resetTransportInPrepareForInactivity() const { return resetTransportInPrepareForInactivity_.load(kRelaxed); }
    void setResetTransportInPrepareForInactivity(bool value) { resetTransportInPrepareForInactivity_.store(value, kRelaxed); }
    bool disableCallDumpCreation() const { return disableCallDumpCreation_.load(kRelaxed); }
    void setDisableCallDumpCreation(bool value) { disableCallDumpCreation_.store(value, kRelaxed); }
    std::string rootCAListPath() const { return read(rootCAListPath_); }
    void setRootCAListPath(std::string value) { write(rootCAListPath_, std::move(value)); }
    // Each call builds a new vector. Keep the result in a local before taking iterators, since
    // begin() and end() from two separate calls belong to different vectors.
    std::vector<std::string> observedHeaders() const { return read(observedHeaders_); }
    void setObservedHeaders(std::vector<std::string> value) { write(observedHeaders_, std::move(value)); }
    std::int32_t poolSize() const { return poolSize_.load(kRelaxed); }
    // The number is stored as given, so zero or a negative value is returned unchanged by
    // poolSize().
    void setPoolSize(std::int32_t value) { poolSize_.store(value, kRelaxed); }
    // This interval and the two after it have no setter, so they keep their initial 7.5, 2.0 and
    // 1.5 for the life of the object.
    double timeintervallForEndingPushBackgroundtask() const { return timeintervallForEndingPushBackgroundtask_.load(kRelaxed); }
    double timeintervallForWaitingToResetTransport() const { return timeintervallForWaitingToResetTransport_.load(kRelaxed); }
    double extraTimeBeforeEndingBackgroundTask() const { return extraTimeBeforeEndingBackgroundTask_.load(kRelaxed); }
    std::string pushCallIDHeader() const { return read(pushCallIDHeader_); }
    void setPushCallIDHeader(std::string value) { write(pushCallIDHeader_, std::move(value)); }
    bool logApiCalls() const { return logApiCalls_.load(kRelaxed); }
    void setLogApiCalls(bool value) { logApiCalls_.store(value, kRelaxed); }
    bool extendedStringLog() const { return extendedStringLog_.load(kRelaxed); }
    void setExtendedStringLog(bool value) { extendedStringLog_.store(value, kRelaxed); }
    bool useIPv6() const { return useIPv6_.load(kRelaxed); }
    void setUseIPv6(bool value) { useIPv6_.store(value, kRelaxed); }
    bool doNotDuplicateStartPJAudio() const { return doNotDuplicateStartPJAudio_.load(kRelaxed); }
    void setDoNotDuplicateStartPJAudio(bool value) { doNotDuplicateStartPJAudio_.store(value, kRelaxed); }

private:
    // Relaxed order makes each load and store whole but orders nothing between settings. If one
    // thread sets useIPv6 and then callKitMode, another may see the new callKitMode while still
    // reading the old useIPv6. A flag here therefore cannot serve as a signal that other data is
    // ready.
    static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

    // The returned copy is made before the guard is destroyed, so the whole copy happens under the
    // lock.
    template <class T>
    T read(const T& field) const {
        std::lock_guard lock(textMutex_);
        return field;
    }
    // T is deduced from both arguments, which must therefore agree exactly; the setters take a
    // std::string or the vector by value and move it in, so any copying is done before the lock is
    // taken.
    template <class T>
    void write(T& field, T value) {
        std::lock_guard lock(textMutex_);
        // Swapping leaves the old contents in `value`, which is destroyed after the guard. The
        // lock is held just for the exchange, not while old memory is freed.
        field.swap(value);
    }

    // Mutable so that the const getters can lock it. It is not recursive: code running inside read
    // or write must not call another text getter or setter.
    mutable std::mutex textMutex_;
    std::atomic<bool> autoRegisterOnForeground_{true};
    std::atomic<bool> autoRestartOnReachabilityChangedWithAccountRegistered_{true};
    std::atomic<bool> autoRestartOnForeground_{false};
    std::atomic<bool> autoRestartOnReachabilityChangedWithoutAccountRegistered_{false};
    std::atomic<bool> restartOnManualTimeout_{false};
    std::atomic<double> pushSleepForRegistration_{0.4};
    std::atomic<bool> ignoreDuplicateIncomingCalls_{true};
    std::atomic<bool> ignoreIncomingCallsWithoutQVPushID_{false};
    std::atomic<bool> useVOIPPush_{true};
    std::atomic<double> pushRegistryStartDelay_{0.0};
    std::atomic<bool> allowMultibleThreads_{true};
    std::string appIdentifier_{"default"};
    std::atomic<bool> callKitMode_{false};
    std::atomic<bool> ignorePAssertedIdentity_{false};
    std::atomic<bool> reinviteCallsAfterNetChange_{false};
    std::atomic<bool> autoPlayOnBelegt_{true};
    // Starts from the public constant, so passing kDefaultStunName to setDefaultStunName restores
    // the initial server after a change.
    std::string defaultStunName_{kDefaultStunName};
    std::atomic<double> maximumNumberOfDayOfLogfiles_{7.0};
    std::string defaultLogFileName_{"PJSUAlog.pjlog"};
    std::string appName_{""};
    std::atomic<bool> resetTransportInPrepareForInactivity_{true};
    std::atomic<bool> disableCallDumpCreation_{true};
    std::string rootCAListPath_{""};
    // setObservedHeaders replaces this list rather than adding to it. To add a name, fetch the
    // list, append and set it back; two threads doing that at once can lose one addition.
    // P-Asserted-Identity stays listed whatever ignorePAssertedIdentity_ says.
    std::vector<std::string> observedHeaders_{"X-Calltype",          "X-Media", "X-UID",  "X-QV-Push",
                                              "X-VL-CALLID",         "P-Asserted-Identity",
                                              "Reason", "X-Asterisk-HangupCauseCode"};
    // The same 1000 is written separately as the default of SIPStackConfiguration::poolSize;
    // changing one leaves the other as it is.
    std::atomic<std::int32_t> poolSize_{1000};
    std::atomic<double> timeintervallForEndingPushBackgroundtask_{7.5};
    std::atomic<double> timeintervallForWaitingToResetTransport_{2.0};
    std::atomic<double> extraTimeBeforeEndingBackgroundTask_{1.5};
    // Matches an entry of observedHeaders_ by default, but nothing in this class ties the two:
    // setting another name here does not add it to that list.
    std::string pushCallIDHeader_{"X-VL-CALLID"};
    std::atomic<bool> logApiCalls_{false};
    std::atomic<bool> extendedStringLog_{false};
    std::atomic<bool> useIPv6_{false};
    std::atomic<bool> doNotDuplicateStartPJAudio_{true};
};

}  // namespace sip
