/*
 * Does the work of a stored setting that does not depend on its value type: logging, writing the
 * encoded text, locking a key for an update and connecting the change triggers. A write passes
 * from the encoding result to the shared defaults and then to the signaler. Held locks are
 * recorded per thread, so nested updates of one key do not lock it twice.
 */
#include "framework/UserDefaults/CodableDefault.h"

#include <set>

#include "FrameworkLog.h"
#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"
#include "platform/Utf8.h"

namespace framework::detail {
namespace {

constexpr qvlogging::LogSource kSource{"init(_:defaultValue:)", "QVRCore/UserDefaults/CodableDefault", 0};
constexpr qvlogging::LogSource kSetterSource{"wrappedValue", "QVRCore/UserDefaults/CodableDefault", 0};
constexpr qvlogging::LogSource kReadSource{"readValue(for:)", "QVRCore/UserDefaults/CodableDefault", 0};
constexpr qvlogging::LogSource kLegacySource1{"extractLegacyKey(key:defaults:)", "QVRCore/UserDefaults/CodableDefault",
                                              214};
constexpr qvlogging::LogSource kLegacySource2{"extractLegacyKey(key:defaults:)", "QVRCore/UserDefaults/CodableDefault",
                                              215};
constexpr const char* kRedacted = "<redacted>";

qvlogging::Logger* log() { return &framework::detail::frameworkLog(); }

}  // namespace

void logReadingValue() { log()->info("reading Value", kSource); }

void logValueUpdate(const SharedDefaultsKey& key, bool direct) {
    if (direct) {
        log()->info([&] { return "Update Value for key " + key.description() + " direct"; }, kSetterSource);
    } else {
        log()->info([&] { return "Update Value for key " + key.description() + " from observer"; }, kSource);
    }
}

void logDecodingError(const SharedDefaultsKey& key, const std::string& stored) {
    log()->error(
        [&] {
            // Redaction is decided first; text that is not valid UTF-8 is logged as unknown
            // instead of raw bytes.
            const std::string shown = key.redactsValues() ? kRedacted : platform::isValidUtf8(stored) ? stored : "unknown";
            return "SHARED: error in decoding " + shown + " for key " + key.description();
        },
        kReadSource);
}

void logLegacyDecodingErrors(const std::string& first, const std::string& second) {
    log()->error(first, kLegacySource1);
    log()->error(second, kLegacySource2);
}

// Integers and doubles count as true unless zero, so 2 gives true and 0.0 gives false; other kinds
// give none.
std::optional<bool> numberTruth(const platform::DefaultsValue& value) {
    if (auto b = value.get<bool>()) return *b;
    if (auto i = value.get<std::int64_t>()) return *i != 0;
    if (auto d = value.get<double>()) return *d != 0.0;
    return std::nullopt;
}

bool storeValue(const SharedDefaultsAccess& access, const SharedDefaultsKey& key,
                const platform::Result<std::string>& encoded, AppGroupSignaler* signaler) {
    // A failed encoding ends here, so the value stored before stays and no signal goes out.
    if (!encoded) {
        log()->error("value for key " + key.description() + " not stored: " + encoded.error().message, kSetterSource);
        return false;
    }
    auto written = access.writeData(key.rawValue(), encoded.value());
    if (!written) {
        log()->error("value for key " + key.description() + " not stored: " + written.error().message, kSetterSource);
        return false;
    }
    log()->info([&] { return "Update value to " + (key.redactsValues() ? std::string(kRedacted) : encoded.value()); },
                kSetterSource);
    // Signalled only after the write succeeded, as a listener that rereads earlier would find the
    // old value.
    if (signaler) signaler->signal();
    return true;
}

namespace {
// Keys whose update lock this thread holds.
thread_local std::set<std::string> heldKeyLocks;
}  // namespace

KeyUpdateLock::KeyUpdateLock(const SharedDefaultsAccess& access, const SharedDefaultsKey& key) {
    // With id_ left empty the object holds nothing, and the update goes on without a lock.
    if (!access.hasSuite() || !access.container()) return;
    // The container is part of the id, so the same key in two containers counts as two locks.
    std::string id = access.container()->string() + '\n' + key.rawValue();
    // An outer lock on this thread covers the key already. id_ stays empty, so the inner object
    // does not erase the outer one's entry.
    if (heldKeyLocks.count(id) != 0) return;
    auto lock = access.lockKey(key.rawValue());
    if (!lock) {
        log()->error("cannot lock key " + key.description() + " for an update: " + lock.error().message,
                     kSetterSource);
        return;
    }
    lock_ = std::move(lock.value());
    heldKeyLocks.insert(id);
    id_ = std::move(id);
}

// Must run on the thread that took the lock, since the set is per thread. lock_ is released after
// this body, as members are destroyed last.
KeyUpdateLock::~KeyUpdateLock() {
    if (!id_.empty()) heldKeyLocks.erase(id_);
}

SettingTriggers armTriggers(const SharedDefaultsKey& key, const SharedDefaultsAccess& access,
                            std::function<void()> onSignal, std::function<void()> onForeground) {
    SettingTriggers triggers;
    // Without a container the signaler is null, but the foreground observer is still added.
    triggers.signaler = AppGroupSignaler::create(key.rawValue(), std::move(onSignal), access.container());
    triggers.foreground = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AppLifecycle::kWillEnterForeground,
        [onForeground = std::move(onForeground)](const platform::Notification&) { onForeground(); });
    return triggers;
}

}  // namespace framework::detail
