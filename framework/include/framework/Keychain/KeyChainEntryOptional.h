#pragma once
// Binds one keychain item to a value: reads are cached reads, writes are
// saves (nothing deletes the item).

#include <framework/Keychain/QZKeychain.h>

namespace framework {

template <class T>
class KeyChainEntryOptional {
public:
    explicit KeyChainEntryOptional(QZKeychainKey key, QZKeychain& keychain = QZKeychain::shared())
        : key_(key), keychain_(&keychain) {}

    QZKeychainKey key() const { return key_; }

    std::optional<T> wrappedValue() const { return keychain_->loadItem<T>(key_, false); }
    platform::Result<void> setWrappedValue(const std::optional<T>& value) { return keychain_->save<T>(value, key_); }
    // Read, let `change` modify the value, save it (also when unchanged).
    template <class F>
    platform::Result<void> modify(F&& change) {
        std::optional<T> value = wrappedValue();
        change(value);
        return setWrappedValue(value);
    }

private:
    QZKeychainKey key_;
    QZKeychain* keychain_;
};

}  // namespace framework
