#pragma once
// The keychain item store: account credentials, the chat database key and a
// few flags, each one keychain item holding the JSON document {"item": V}
// under the account "QZKeychain" + item name in the shared access group.
//
// Each process keeps a cache of the values it read or wrote, behind a lock
// held only for one lookup or store, so a cached read never waits for other
// work: badge and list jobs on the shared pool read the login from it. About
// one cache hit in a hundred re-reads the item in the background, which is
// how another process's change reaches a cached value (besides reads that
// bypass the cache).
//
// Saves report success or failure (and log failures at error level); reads
// give nothing for a missing or unreadable item, and lookupItem() tells a
// missing item apart from a keychain that cannot be asked.
//
// A delete the store refuses (a locked keyring) still counts as done: the
// item reads as missing from then on, in this process and in the next ones,
// and is deleted once the keyring allows it (after its unlock, or at a
// later read). A logged-out login thus never comes back.

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Publisher.h"
#include "platform/Result.h"

#include <framework/Keychain/AccountSuffix.h>
#include <framework/Keychain/AuthInfo.h>
#include <framework/Keychain/KeychainCoder.h>
#include <framework/Keychain/OPBJCSIPUserData.h>
#include <framework/Keychain/QZKeychainKey.h>
#include <framework/Keychain/SIPUserData.h>
#include <framework/Keychain/SetupDataLoadingResult.h>

namespace platform {
class DefaultsSuite;
class KeychainStore;
}  // namespace platform

namespace qvlogging {
class Logger;
enum class VerbosityLevel : int;
}  // namespace qvlogging

namespace framework {

class IMUserData;
class RESTUserData;
class RPCUserData;
class KeyChainProbeServices;
struct VelistoAuthToken;

enum class KeychainLookupStatus { found, notFound, unavailable, undecodable };

template <class T>
struct KeychainLookup {
    KeychainLookupStatus status = KeychainLookupStatus::notFound;
    std::optional<T> value;  // set exactly when found
};

// The two settings the chat start reads (the settings store supplies them).
struct ChatStartSettings {
    std::function<bool()> isChatDisabled;
    std::function<qvlogging::VerbosityLevel()> preferedVerbosityLevel;
};

class QZKeychain {
public:
    using Key = QZKeychainKey;
    using Bytes = std::vector<std::uint8_t>;
    static constexpr const char* kKeyPrefix = "QZKeychain";
    static constexpr std::size_t kDatabaseKeyLength = 32;

    struct Options {
        // The item store; none: opened at first use for the edition.
        std::shared_ptr<platform::KeychainStore> store;
        // Opens the item store at first use, taking as long as it takes (a
        // desktop keyring); none: `store`, else the edition's.
        std::function<std::shared_ptr<platform::KeychainStore>()> openStore;
        // The access-group probe's keychain calls; none: the configured group.
        std::shared_ptr<KeyChainProbeServices> probe;
        // Uniform 32-bit numbers for the sampled reload; none: the system's.
        std::function<std::uint32_t()> random;
        // Runs background work; none: the global queue.
        std::function<void(std::function<void()>)> background;
        // Secure random bytes for a new database key; none: the system's.
        std::function<platform::Result<Bytes>(std::size_t)> randomBytes;
        // Logger; none: the process logger.
        std::shared_ptr<qvlogging::Logger> logger;
        // The maker's test installation (see isQuorvinTestAccount); unset: never.
        std::optional<std::string> testSystemHostFragment;
        std::optional<std::string> testCustomerPrefix;
        // Where the names of the items whose delete the store refused are
        // kept until it allows it; none: the app-group container's
        // "keychain-refused-deletes" for the edition's store, memory only
        // for a given `store` or `openStore`.
        std::optional<std::filesystem::path> refusedDeletesFile;
    };

    explicit QZKeychain(Options options = {});
    ~QZKeychain();
    QZKeychain(const QZKeychain&) = delete;
    QZKeychain& operator=(const QZKeychain&) = delete;

    // The process's store, made on first use.
    static QZKeychain& shared();

    // --- generic item operations -------------------------------------------
    template <class T>
    std::optional<T> loadItem(Key key, bool ignoreCache = false) {
        return lookupItem<T>(key, ignoreCache).value;
    }

    template <class T>
    KeychainLookup<T> lookupItem(Key key, bool ignoreCache = false) {
        if (!ignoreCache) {
            if (auto cached = cachedItem<T>(key)) {
                sampleCacheReload<T>(key);
                return {KeychainLookupStatus::found, std::move(cached)};
            }
        }
        return loadItemFromKeychain<T>(key);
    }

    // A value stores it; nothing deletes the item (a missing item is no
    // failure). The cache takes the value once the keychain holds it: a
    // refused write leaves the cache as it was, so no value that was never
    // stored is read back. A delete always empties the cache, refused or
    // not (a locked keyring): a logged-out login is never read back from
    // memory. Without an access group the cache is all there is, and takes
    // the value (the save still reports the failure).
    template <class T>
    platform::Result<void> save(const std::optional<T>& item, Key key) {
        platform::Result<void> stored = item ? writeEncoded(*item, key) : deleteStored(key);
        if (stored.ok() || !item || !hasKeychain()) {
            setCachedItem(key, item ? std::optional<std::any>(std::any(*item)) : std::nullopt);
        }
        return stored;
    }

    // Straight from the keychain; a decoded value refreshes the cache.
    template <class T>
    KeychainLookup<T> loadItemFromKeychain(Key key) {
        std::string data;
        const KeychainLookupStatus status = readStored(key, data);
        if (status != KeychainLookupStatus::found) return {status, std::nullopt};
        auto decoded = KeychainCoder<T>::decode(data);
        if (!decoded.ok()) {
            decodingFailed(key, decoded.error().message);
            return {KeychainLookupStatus::undecodable, std::nullopt};
        }
        setCachedItem(key, std::any(decoded.value()));
        return {KeychainLookupStatus::found, std::move(decoded).value()};
    }

    // --- typed values --------------------------------------------------------
    std::optional<Bytes> imDataBaseKey();
    platform::Result<void> setImDataBaseKey(const std::optional<Bytes>& value);
    std::shared_ptr<IMUserData> imUserData();
    platform::Result<void> setImUserData(const std::shared_ptr<IMUserData>& value);
    std::shared_ptr<RPCUserData> rpcUserData();
    platform::Result<void> setRpcUserData(const std::shared_ptr<RPCUserData>& value);
    std::shared_ptr<RESTUserData> restUserData(bool ignoreCache);
    platform::Result<void> updateRestUserData(const std::shared_ptr<RESTUserData>& value);
    std::optional<SIPUserData> sipUserData();
    platform::Result<void> setSipUserData(const std::optional<SIPUserData>& value);
    platform::Result<void> updateSipUserData(const OPBJCSIPUserData& carrier);
    std::optional<std::string> displayUsername();
    platform::Result<void> setDisplayUsername(const std::optional<std::string>& value);
    std::optional<std::string> accountName();
    platform::Result<void> setAccountName(const std::optional<std::string>& value);
    std::optional<AuthInfo> authInfo();
    platform::Result<void> setAuthInfo(const std::optional<AuthInfo>& value);
    std::optional<std::string> userPassword();
    platform::Result<void> setUserPassword(const std::optional<std::string>& value);
    bool keychainMigrationCompleted();
    platform::Result<void> setKeychainMigrationCompleted(bool value);
    bool ipTelephonyActiveMac();
    platform::Result<void> setIpTelephonyActiveMac(bool value);

    // Derived values, computed on every read.
    std::optional<SIPUserData> sipUserDataForMac();
    std::optional<AccountSuffix> sipSuffix();
    bool isQuorvinTestAccount();

    // Stores the AuthInfo given as its bare JSON object; a bad object is
    // logged and changes nothing.
    platform::Result<void> setAuthInfoData(std::string_view json);
    // Replaces the token of the stored REST login (read past the cache).
    // Fails, storing nothing, when no REST login is stored or it cannot be
    // read: the caller must not take the token for kept.
    platform::Result<void> updateOAuthToken(const VelistoAuthToken& oauth);

    // --- reset and chat start-up data ----------------------------------------
    // Removes every item of ours and the application's own preferences, keeps
    // the chat database key and marks the migration completed.
    void resetAppData(const std::shared_ptr<platform::DefaultsSuite>& preferences);
    void resetAppData();

    SetupDataLoadingResult imSetupData(bool allowDBKeyGeneration, const ChatStartSettings& settings);
    SetupDataLoadingResult imSetupData(const IMUserData& userData, bool allowDBReset, bool allowDBKeyGeneration,
                                       const ChatStartSettings& settings);

    // For tests written when cache updates were queued; they now take effect
    // at once, so this returns at once.
    void drainCacheQueue();
    // True when the keychain can be used (an access group was found).
    // The first call opens the item store; every read waits for that.
    bool hasKeychain();
    // Whether that opening is still to come and may wait for the session
    // bus (the desktop keyring's store, up to its bound).
    bool openingMayWait() const;
    // The program's main thread draws the windows and must not wait for a
    // silent bus: from this call on, a read or write there while such an
    // opening is to come or in flight starts it on the pool and is answered
    // "unavailable" at once (one log line); other threads wait as before.
    void keepMainThreadFromWaiting();
    // True while main-thread reads are answered so (the opening not ended).
    bool openingPending() const;
    // Runs `done` once the store's opening has ended (on the thread that
    // opened it, or at once when it had), starting the opening on the pool.
    void whenStoreOpened(std::function<void()> done);
    // Runs `done` once a store that did not answer at its opening (a desktop
    // keyring whose session bus was silent past its bound) answers later:
    // on the store's thread, or at once when it has. Never for a store that
    // answered at its opening.
    void whenStoreAnswersLate(std::function<void()> done);
    // Runs `done` once, on the store's thread, when a desktop keyring that a
    // read found locked is next unlocked (by the user): a read then finds
    // its items; at once when it was unlocked since the latest unreadable
    // read began. Never for a store that cannot be locked.
    void whenStoreUnlocked(std::function<void()> done);
    // What the store runs (on its own thread) once a keyring that a read
    // found locked is unlocked: the waiters above run.
    void storeUnlocked();
    // True while the latest read of the item store could not be answered (a
    // locked, silent or refusing keyring): a login not found then may still
    // be stored there.
    bool storedItemsUnreadable() const;
    // That flag now, then each change of it, on the thread whose read
    // changed it: a keyring unlocked later is seen by the next read.
    platform::Publisher<bool> storedItemsUnreadablePublisher() const;

private:
    struct State;

    template <class T>
    std::optional<T> cachedItem(Key key) {
        std::optional<std::any> any = cachedAny(key);
        if (!any) return std::nullopt;
        if (auto* value = std::any_cast<T>(&*any)) return *value;
        return std::nullopt;
    }

    template <class T>
    void sampleCacheReload(Key key) {
        if (drawRandom() % 100 != 0) return;
        runInBackground([this, key] {
            if (!loadItemFromKeychain<T>(key).value) logReloadFailure();
        });
    }

    template <class T>
    platform::Result<void> writeEncoded(const T& item, Key key) {
        auto document = KeychainCoder<T>::encode(item);
        if (!document.ok()) return encodingFailed(key, document.error().message);
        return writeStored(key, document.value());
    }

    std::optional<std::any> cachedAny(Key key);
    void setCachedItem(Key key, std::optional<std::any> value);
    void clearCache();
    std::uint32_t drawRandom();
    void runInBackground(std::function<void()> work);
    KeychainLookupStatus readStored(Key key, std::string& data);
    platform::Result<void> writeStored(Key key, const std::string& document);
    platform::Result<void> deleteStored(Key key);
    platform::Result<void> encodingFailed(Key key, const std::string& description);
    void decodingFailed(Key key, const std::string& description);
    void logReloadFailure();
    // The opening itself (waits for it on every thread).
    bool openStore();
    // False on the kept main thread while the store is not open yet.
    bool storeReachableWithoutWaiting();
    void openOnThePool();
    platform::Result<void> storeStillOpening(const char* what, Key key);
    // Sets the unreadable flag from one read's outcome.
    void noteStoreAnswered(bool answered);
    void storeAnsweredLate();
    std::uint64_t unlocksSeen();
    // An unreadable read that began when `unlocksBefore` unlocks were seen.
    void noteUnreadableRead(std::uint64_t unlocksBefore);
    qvlogging::Logger& log();
    // Deletes the store refused (QZKeychainRefusedDeletes.cpp): such an
    // item reads as missing until a retry deletes it.
    bool deleteRefused(Key key);
    void rememberRefusedDelete(Key key, std::uint64_t unlocksBefore);
    void forgetRefusedDelete(Key key);
    // A read's retry: at most once per unlock seen (and once at first).
    void retryRefusedDeletesAtRead();
    void retryRefusedDeletes();
    void askToRetryRefusedDeletes();
    // Both under the state's refusedMutex; load tells whether any is left
    // from an earlier run.
    bool loadRefusedDeletes();
    void saveRefusedDeletes();
    void removeDBIfExistent(const std::string& dbPath, const std::string& respositoryPath);

    std::unique_ptr<State> state_;
};

}  // namespace framework
