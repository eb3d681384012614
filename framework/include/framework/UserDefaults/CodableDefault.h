#pragma once
// One persisted setting: a key, a default and the current value in memory,
// kept in step with one entry of the application group's settings suite.
//
// - Construction reads the entry (the JSON data form, else the legacy text
//   and number forms); nothing usable gives the default. Nothing is written.
// - wrappedValue() is served from memory.
// - setWrappedValue(n) publishes n when it differs from the current value,
//   then always stores n's JSON and signals the other processes. A value
//   that is not stored (no suite, encoding failed) is logged at error level
//   and not signalled.
// - modifyWrappedValue(f) is an atomic read-modify-write across processes:
//   under the key's lock it reads the stored value, lets f change it and
//   stores the result as an assignment does.
// - Another process's signal, and the return to the foreground, re-read the
//   entry and publish a value that differs from the current one.
// Copies share the value, the signal and the foreground subscription.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/UserDefaults/AppGroupSignaler.h"
#include "framework/UserDefaults/SettingCoder.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "framework/UserDefaults/SharedDefaultsKey.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace framework {
namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The non-generic steps of a persisted setting.
void logReadingValue();
void logValueUpdate(const SharedDefaultsKey& key, bool direct);
void logDecodingError(const SharedDefaultsKey& key, const std::string& stored);
void logLegacyDecodingErrors(const std::string& first, const std::string& second);
// A number entry's truth value (non-zero is true); none for other kinds.
std::optional<bool> numberTruth(const platform::DefaultsValue& value);
// Writes the encoded value, logs, signals when it was stored; true then.
bool storeValue(const SharedDefaultsAccess& access, const SharedDefaultsKey& key,
                const platform::Result<std::string>& encoded, AppGroupSignaler* signaler);
// Holds the key's cross-process lock for one update (a failure to take it
// is logged). A nested update of the same key on the same thread (from a
// subscriber, say) reuses the lock its caller holds instead of waiting for it.
class KeyUpdateLock {
public:
    KeyUpdateLock(const SharedDefaultsAccess& access, const SharedDefaultsKey& key);
    ~KeyUpdateLock();
    KeyUpdateLock(const KeyUpdateLock&) = delete;
    KeyUpdateLock& operator=(const KeyUpdateLock&) = delete;

private:
    std::optional<platform::FileLock> lock_;
    std::string id_;
};

struct SettingTriggers {
    std::shared_ptr<AppGroupSignaler> signaler;
    platform::Cancellable foreground;
};
// The change signal (running onSignal) and the will-enter-foreground
// subscription (running onForeground).
SettingTriggers armTriggers(const SharedDefaultsKey& key, const SharedDefaultsAccess& access,
                            std::function<void()> onSignal, std::function<void()> onForeground);

}  // namespace detail

template <class Value>
class CodableDefault {
public:
    CodableDefault(SharedDefaultsKey key, Value defaultValue,
                   std::shared_ptr<SharedDefaultsAccess> access = SharedDefaultsAccess::shared());

    Value wrappedValue() const { return state_->core->subject.value(); }
    void setWrappedValue(const Value& value);
    // `change` takes a Value&. The result is stored also when it throws.
    template <class F>
    void modifyWrappedValue(F&& change);

    // The wrapper itself (a copy sharing everything).
    CodableDefault projectedValue() const { return *this; }
    // The current value at once, then every change, on the publishing thread.
    platform::Publisher<Value> publisher() const { return state_->core->subject.publisher(); }
    // The key's title, else its raw value.
    std::string title() const { return key().title().value_or(key().rawValue()); }
    const SharedDefaultsKey& key() const { return state_->core->key; }
    const Value& defaultValue() const { return state_->defaultValue; }
    // Whether the setting sends and receives change signals.
    bool hasSignaler() const { return state_->triggers.signaler != nullptr; }

    // Re-reads the entry and publishes a different value; never writes.
    void reloadValue() const { reload(*state_->core); }

    // The stored value of `key`: the data form, then the legacy forms, all
    // read from one look at the file (the settings table is made of some
    // eighty of these at start-up).
    static std::optional<Value> readValue(const SharedDefaultsAccess& access, const SharedDefaultsKey& key);
    static std::optional<Value> extractLegacyKey(const platform::DefaultsValue& entry, const SharedDefaultsKey& key);

private:
    struct Core {
        Core(SharedDefaultsKey k, std::shared_ptr<SharedDefaultsAccess> a, Value initial)
            : key(std::move(k)), access(std::move(a)), subject(std::move(initial)) {}
        SharedDefaultsKey key;
        std::shared_ptr<SharedDefaultsAccess> access;
        platform::CurrentValueSubject<Value> subject;
        // Serialises assignments and re-reads of this setting in the process.
        std::recursive_mutex mutex;
    };
    struct State {
        std::shared_ptr<Core> core;
        Value defaultValue;
        detail::SettingTriggers triggers;  // released first
    };

    static void reload(Core& core);
    void assign(const Value& value);

    std::shared_ptr<State> state_;
};

// --- implementation ---------------------------------------------------------

template <class Value>
CodableDefault<Value>::CodableDefault(SharedDefaultsKey key, Value defaultValue,
                                      std::shared_ptr<SharedDefaultsAccess> access) {
    if (!access) access = std::make_shared<SharedDefaultsAccess>(nullptr, std::nullopt);
    auto initial = readValue(*access, key);
    auto core = std::make_shared<Core>(std::move(key), std::move(access), initial ? *initial : defaultValue);
    state_ = std::make_shared<State>(State{core, std::move(defaultValue), {}});
    state_->triggers = detail::armTriggers(
        core->key, *core->access,
        [core] {
            detail::logReadingValue();
            reload(*core);
        },
        [core] { reload(*core); });
}

template <class Value>
void CodableDefault<Value>::reload(Core& core) {
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    auto read = readValue(*core.access, core.key);
    if (!read) return;
    if (*read == core.subject.value()) return;
    detail::logValueUpdate(core.key, false);
    core.subject.send(*read);
}

template <class Value>
void CodableDefault<Value>::assign(const Value& value) {
    Core& core = *state_->core;
    if (!(core.subject.value() == value)) {
        detail::logValueUpdate(core.key, true);
        core.subject.send(value);
    }
    detail::storeValue(*core.access, core.key, SettingCoder<Value>::encode(value), state_->triggers.signaler.get());
}

template <class Value>
void CodableDefault<Value>::setWrappedValue(const Value& value) {
    std::lock_guard<std::recursive_mutex> lock(state_->core->mutex);
    assign(value);
}

template <class Value>
template <class F>
void CodableDefault<Value>::modifyWrappedValue(F&& change) {
    Core& core = *state_->core;
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    detail::KeyUpdateLock keyLock(*core.access, core.key);
    // Start from what is stored now: another process may have changed it
    // since this process last heard of it.
    Value value = readValue(*core.access, core.key).value_or(core.subject.value());
    try {
        change(value);
    } catch (...) {
        assign(value);
        throw;
    }
    assign(value);
}

template <class Value>
std::optional<Value> CodableDefault<Value>::readValue(const SharedDefaultsAccess& access,
                                                      const SharedDefaultsKey& key) {
    if (!access.hasSuite()) return std::nullopt;
    const auto entry = access.object(key.rawValue());
    if (!entry) return std::nullopt;
    if (auto data = SharedDefaultsAccess::dataOf(*entry)) {
        auto decoded = SettingCoder<Value>::decode(*data);
        if (decoded) return std::move(decoded).value();
        detail::logDecodingError(key, *data);
        return std::nullopt;
    }
    if constexpr (std::is_same_v<Value, bool>) {
        if (auto text = SharedDefaultsAccess::stringOf(*entry)) {
            if (auto truth = legacyBool(*text)) return *truth;
        }
    }
    return extractLegacyKey(*entry, key);
}

template <class Value>
std::optional<Value> CodableDefault<Value>::extractLegacyKey(const platform::DefaultsValue& entry,
                                                             [[maybe_unused]] const SharedDefaultsKey& key) {
    if constexpr (detail::IsOptional<Value>::value) {
        using Wrapped = typename Value::value_type;
        if constexpr (std::is_same_v<Wrapped, std::string>) {
            if (auto text = SharedDefaultsAccess::stringOf(entry)) return Value(std::move(*text));
        }
        if constexpr (std::is_same_v<Wrapped, bool>) {
            if (auto truth = detail::numberTruth(entry)) return Value(*truth);
            if (auto text = SharedDefaultsAccess::stringOf(entry)) {
                if (auto truth = legacyBool(*text)) return Value(*truth);
            }
        }
        return std::nullopt;
    } else if constexpr (std::is_same_v<Value, std::string>) {
        return SharedDefaultsAccess::stringOf(entry);
    } else {
        auto text = SharedDefaultsAccess::stringOf(entry);
        if (!text) return std::nullopt;
        auto first = SettingCoder<Value>::decode(*text);
        if (first) return std::move(first).value();
        // A bare raw text of an enumeration reads as a JSON string once quoted.
        auto second = SettingCoder<Value>::decode("\"" + *text + "\"");
        if (second) return std::move(second).value();
        detail::logLegacyDecodingErrors(first.error().message, second.error().message);
        return std::nullopt;
    }
}

}  // namespace framework
