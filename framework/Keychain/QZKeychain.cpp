/*
 * Keeps the account's login items in a platform keychain store, beside an in-memory cache, and
 * gives typed access to them. readStored, writeStored and deleteStored open the store through
 * openStore, which does its work once, and keep track of unanswered reads and refused deletes.
 * After keepMainThreadFromWaiting, an access from the main thread may be refused while the store
 * is still being opened on the pool. openedMutex guards the waiter lists and the unlock counters;
 * waiters run after it is released, so they may call back into this object.
 */
#include <framework/Keychain/QZKeychain.h>

#include <algorithm>
#include <cerrno>

#include <framework/Edition/Davirazizu.h>
#include <framework/Keychain/IMUserData.h>
#include <framework/Keychain/KeyChainAccessGroupHelper.h>
#include <framework/Keychain/RESTUserData.h>
#include <framework/Keychain/RPCUserData.h>
#include <framework/Models/VelistoAuthToken.h>

#include <QVLogging/LoggerProvider.h>
#include <VIDodidOvar/RandomBytes.h>

#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/KeychainStore.h"
#include "platform/Paths.h"
#include "QZKeychainState.h"

namespace framework {

// Only keeps the options; nothing is opened or probed until the first access.
QZKeychain::QZKeychain(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
}

QZKeychain::~QZKeychain() {
    drainCacheQueue();
    // A late answer from here on runs no waiter: a waiter reading items
    // would find the store let go of below.
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(state_->openedMutex);
        // storeAnsweredLate and storeUnlocked test this flag under the same mutex: a callback has
        // either taken its waiters already or returns without running any.
        state_->closing = true;
        // Swapped out so that the waiters, and whatever they capture, are destroyed outside the
        // lock.
        waiting.swap(state_->lateWaiters);
    }
    if (!waiting.empty())
        log().info("The keychain ends before its store answered late; " + std::to_string(waiting.size()) +
                   " waiting for that are let go");
    waiting.clear();
    // Then: a store still asking a silent bus may call back until it ends.
    state_->store.reset();
}

QZKeychain& QZKeychain::shared() {
    // Never destroyed: background reloads and queued cache updates may still
    // run while the process exits.
    static QZKeychain* instance = new QZKeychain();
    return *instance;
}

qvlogging::Logger& QZKeychain::log() {
    if (state_->options.logger) return *state_->options.logger;
    return *qvlogging::LoggerProvider::shared();
}

bool QZKeychain::storedItemsUnreadable() const { return state_->storeUnanswered.value(); }

platform::Publisher<bool> QZKeychain::storedItemsUnreadablePublisher() const {
    return state_->storeUnanswered.publisher();
}

void QZKeychain::noteStoreAnswered(bool answered) {
    std::lock_guard lock(state_->unreadableMutex);
    // The published value is the inverse: true means the store did not answer. It is sent only
    // when it changes, so subscribers are not told the same thing at every read; the mutex keeps
    // the comparison and the send together.
    if (state_->storeUnanswered.value() != !answered) state_->storeUnanswered.send(!answered);
}

namespace {

platform::KeychainStoreOptions storeOptionsFor(const std::string& appgroup) {
    platform::KeychainStoreOptions storeOptions;
    storeOptions.schemaName = Davirazizu::config().mainAppIdentifier() + "." + QZKeychain::kKeyPrefix;
    // Without a container both paths keep their defaults.
    if (auto container = platform::appGroupContainer(appgroup)) {
        storeOptions.fileFolder = *container / "Keychain";
        storeOptions.choiceFile = *container / "keychain-store";
    }
    return storeOptions;
}

}  // namespace

bool QZKeychain::hasKeychain() {
    // The main thread is not held for the opening: the store counts as
    // there (a write is refused, not taken as the only copy) until the
    // pool's opening says otherwise.
    if (!storeReachableWithoutWaiting()) return true;
    return openStore();
}

// Concurrent first callers wait in call_once until one of them has finished. A failed group
// detection is final for this object: the block returns normally and is not run again, so later
// calls return false without probing.
bool QZKeychain::openStore() {
    std::call_once(state_->keychainOnce, [this] {
        const std::string appgroup = Davirazizu::config().appgroup();
        std::optional<KeyChainAccessGroupInfo> info;
        if (state_->options.probe) {
            info = KeyChainAccessGroupHelper::detectAccessGroupInfo(*state_->options.probe, appgroup);
        } else {
            info = KeyChainAccessGroupHelper::getAccessGroupInfo();
        }
        if (!info) {
            log().error("Could not Save Item. No Keychain Group Found.");
            return;
        }
        state_->accessGroup = info->rawValue;
        // A store given in the options wins, then the one the options' opener returns, and only
        // then is the platform's own opened.
        state_->store = state_->options.store;
        // Chosen once per container and remembered: a Secret Service
        // that is slow to come up makes reads unavailable, never empty.
        if (!state_->store && state_->options.openStore) state_->store = state_->options.openStore();
        if (!state_->store) {
            auto storeOptions = storeOptionsFor(appgroup);
            // Both callbacks capture this object, so the destructor must let go of the store while
            // the state is still there.
            storeOptions.answeredLate = [this] { storeAnsweredLate(); };
            storeOptions.unlockedLater = [this] { storeUnlocked(); };
            state_->store = platform::openKeychainStore(storeOptions);
        }
        state_->keychainPresent = true;
    });
    // Also reached when no access group was found: opened means that the attempt is over, and
    // keychainPresent tells whether there is a store.
    if (!state_->opened.load()) {
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(state_->openedMutex);
            state_->opened.store(true);
            // The swap under the lock gives each waiter to one thread only, even if several get
            // here together. They run on that thread, possibly one of the pool.
            waiting.swap(state_->openedWaiters);
        }
        for (auto& done : waiting) done();
    }
    return state_->keychainPresent;
}

bool QZKeychain::openingMayWait() const { return !state_->opened.load() && state_->openingMayWait.load(); }

void QZKeychain::keepMainThreadFromWaiting() {
    // Worked out once: the store-choice file is on disk, and the main
    // thread asks on every access while the store opens.
    bool mayWait = false;
    // An opener from the options is taken to be slow, a ready store needs no opening, and
    // otherwise the platform is asked.
    if (state_->options.openStore)
        mayWait = true;
    else if (!state_->options.store)
        mayWait = !platform::keychainStoreOpensAtOnce(storeOptionsFor(Davirazizu::config().appgroup()));
    // Stored before mainThreadKept, so that a thread that sees the second flag also sees the
    // answer worked out here.
    state_->openingMayWait.store(mayWait);
    state_->mainThreadKept.store(true);
}

bool QZKeychain::openingPending() const { return state_->mainThreadKept.load() && openingMayWait(); }

// False only for the main thread, after keepMainThreadFromWaiting, while a possibly slow opening
// is not finished. Other threads get true and may block in openStore.
bool QZKeychain::storeReachableWithoutWaiting() {
    if (!state_->mainThreadKept.load() || state_->opened.load() || !platform::MainQueue::isMainThread()) return true;
    if (!openingMayWait()) return true;
    openOnThePool();
    // Asked again because the opening may have finished in the meantime, for instance when the
    // background option runs work at once.
    return state_->opened.load();
}

void QZKeychain::openOnThePool() {
    // The main thread comes here at each refused access, yet one opening is enough.
    std::call_once(state_->poolOpeningOnce, [this] {
        log().info("The keychain opens its store on the pool; the main thread's reads wait for none of it");
        runInBackground([this] { openStore(); });
    });
}

void QZKeychain::whenStoreOpened(std::function<void()> done) {
    {
        std::lock_guard lock(state_->openedMutex);
        // Tested under the mutex that openStore takes to swap the list: a waiter is either queued
        // before the swap or runs right away, and none is left behind. It runs even if the opening
        // found no keychain.
        if (!state_->opened.load()) {
            state_->openedWaiters.push_back(std::move(done));
            openOnThePool();
            return;
        }
    }
    done();
}

void QZKeychain::whenStoreAnswersLate(std::function<void()> done) {
    {
        std::lock_guard lock(state_->openedMutex);
        // This flag is not reset, so anyone who asks after the late answer is called at once, on
        // the asking thread.
        if (!state_->answeredLate) {
            state_->lateWaiters.push_back(std::move(done));
            return;
        }
    }
    done();
}

void QZKeychain::storeAnsweredLate() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(state_->openedMutex);
        if (state_->closing) return;
        state_->answeredLate = true;
        waiting.swap(state_->lateWaiters);
    }
    log().info("The keychain's store answered late; its items can be read now");
    for (auto& done : waiting) done();
}

void QZKeychain::whenStoreUnlocked(std::function<void()> done) {
    {
        std::lock_guard lock(state_->openedMutex);
        // The store's watch may see the unlock before the reader of the
        // locked item asks to wait for it: that unlock is the one awaited.
        if (state_->unlocks == state_->unlocksAtLockedRead) {
            state_->unlockWaiters.push_back(std::move(done));
            return;
        }
    }
    done();
}

void QZKeychain::storeUnlocked() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(state_->openedMutex);
        if (state_->closing) return;
        // A count and not a flag: a later locked read raises its mark to the current count, and
        // waiters queue again for the next unlock.
        ++state_->unlocks;
        waiting.swap(state_->unlockWaiters);
    }
    for (auto& done : waiting) done();
}

std::uint64_t QZKeychain::unlocksSeen() {
    std::lock_guard lock(state_->openedMutex);
    return state_->unlocks;
}

void QZKeychain::noteUnreadableRead(std::uint64_t unlocksBefore) {
    std::lock_guard lock(state_->openedMutex);
    // The maximum keeps a slow, older read from lowering the mark: reads begun at counts 3 and 2
    // that finish in this order leave it at 3.
    state_->unlocksAtLockedRead = std::max(state_->unlocksAtLockedRead, unlocksBefore);
}

// --- cache -------------------------------------------------------------------

std::optional<std::any> QZKeychain::cachedAny(Key key) {
    std::lock_guard lock(state_->cacheMutex);
    auto it = state_->itemCache.find(rawValue(key));
    if (it == state_->itemCache.end()) return std::nullopt;
    // Returns a copy, so the caller keeps its value if the entry is replaced. For a cached shared
    // pointer the copy still refers to the same object.
    return it->second;
}

// No value removes the entry, and an existing one is overwritten.
void QZKeychain::setCachedItem(Key key, std::optional<std::any> value) {
    std::lock_guard lock(state_->cacheMutex);
    if (value) {
        state_->itemCache.insert_or_assign(std::string(rawValue(key)), std::move(*value));
    } else if (auto it = state_->itemCache.find(rawValue(key)); it != state_->itemCache.end()) {
        state_->itemCache.erase(it);
    }
}

void QZKeychain::clearCache() {
    std::lock_guard lock(state_->cacheMutex);
    state_->itemCache.clear();
}

// Cache updates take effect before the call that makes them returns; only
// the background reloads run later, and they need no waiting for.
void QZKeychain::drainCacheQueue() {}

std::uint32_t QZKeychain::drawRandom() {
    if (state_->options.random) return state_->options.random();
    // The generator changes its state with each draw, so draws from several threads must take
    // turns. A random source from the options is called without this lock.
    std::lock_guard lock(state_->randomMutex);
    return static_cast<std::uint32_t>(state_->generator());
}

void QZKeychain::runInBackground(std::function<void()> work) {
    if (state_->options.background) {
        state_->options.background(std::move(work));
    } else {
        platform::GlobalQueue::async(std::move(work));
    }
}

void QZKeychain::logReloadFailure() { log().error("error in reloading cache"); }

// --- keychain access ---------------------------------------------------------

KeychainLookupStatus QZKeychain::readStored(Key key, std::string& data) {
    // Unavailable and not notFound: the item may well exist, and a caller must not take it for
    // missing.
    if (!storeReachableWithoutWaiting()) {
        log().error("Could not read item " + std::string(rawValue(key)) + " on the main thread: the store is still opening");
        return KeychainLookupStatus::unavailable;
    }
    if (!openStore()) return KeychainLookupStatus::unavailable;
    if (deleteRefused(key)) {
        // Deleted as far as anyone asks, whether or not the keyring lets
        // the retry delete it now.
        retryRefusedDeletesAtRead();
        return KeychainLookupStatus::notFound;
    }
    // Counted before the read: the store may report an unlock while the read
    // that found the keyring locked is still running.
    const std::uint64_t unlocksBefore = unlocksSeen();
    auto result = state_->store->read(std::string(kKeyPrefix) + std::string(rawValue(key)), state_->accessGroup);
    switch (result.status) {
        case platform::KeychainStatus::success:
            noteStoreAnswered(true);
            data = std::move(result.data);
            return KeychainLookupStatus::found;
        case platform::KeychainStatus::notFound:
            // "Not there" is an answer too, so it clears the unreadable state just as a found item
            // does.
            noteStoreAnswered(true);
            return KeychainLookupStatus::notFound;
        case platform::KeychainStatus::unavailable:
        case platform::KeychainStatus::failed:
            // A refused or malformed answer hides a stored item as much as
            // a silent keyring does: the caller sees both as unavailable.
            noteStoreAnswered(false);
            noteUnreadableRead(unlocksBefore);
            log().error("Could not read item " + std::string(rawValue(key)) + " " + result.message);
            return KeychainLookupStatus::unavailable;
    }
    // Reached only for a status outside the cases above, and treated like a failure so that the
    // item is not reported as missing.
    noteStoreAnswered(false);
    return KeychainLookupStatus::unavailable;
}

platform::Result<void> QZKeychain::writeStored(Key key, const std::string& document) {
    if (!storeReachableWithoutWaiting()) return storeStillOpening("save", key);
    if (!openStore()) return platform::Error{0, "No Keychain Group Found"};
    // Held over the write and the forgetting of a refused delete, so that no other holder of this
    // mutex can come between the two.
    std::lock_guard retrying(state_->refusedRetryMutex);
    auto reply = state_->store->write(std::string(kKeyPrefix) + std::string(rawValue(key)), state_->accessGroup, document);
    if (reply.ok()) {
        // Without this, readStored would go on answering notFound for the value just written.
        forgetRefusedDelete(key);
        return {};
    }
    const std::string text = "Could not save item " + std::string(rawValue(key)) + " (" +
                             std::string(platform::describe(reply.status)) + ") " + reply.message;
    log().error(text);
    return platform::Error{0, text};
}

platform::Result<void> QZKeychain::deleteStored(Key key) {
    // Taken before the attempt, so that an unlock arriving while it runs is counted as coming
    // after it.
    const std::uint64_t unlocksBefore = unlocksSeen();
    if (!storeReachableWithoutWaiting()) {
        // The item is still in the store, but from now on reads report it as deleted.
        rememberRefusedDelete(key, unlocksBefore);
        return storeStillOpening("delete", key);
    }
    if (!openStore()) return platform::Error{0, "No Keychain Group Found"};
    auto reply = state_->store->remove(std::string(kKeyPrefix) + std::string(rawValue(key)), state_->accessGroup);
    // An item that was not there is as good as deleted, so this counts as success.
    if (reply.ok() || reply.status == platform::KeychainStatus::notFound) {
        forgetRefusedDelete(key);
        return {};
    }
    rememberRefusedDelete(key, unlocksBefore);
    const std::string text = "Could not delete item " + std::string(rawValue(key)) + " (" +
                             std::string(platform::describe(reply.status)) + ") " + reply.message;
    log().error(text);
    return platform::Error{0, text};
}

platform::Result<void> QZKeychain::storeStillOpening(const char* what, Key key) {
    const std::string text =
        std::string("Could not ") + what + " item " + std::string(rawValue(key)) + " on the main thread: the store is still opening";
    log().error(text);
    // EAGAIN marks a refusal that passes once the store is open; the other errors made here carry
    // code 0.
    return platform::Error{EAGAIN, text};
}

platform::Result<void> QZKeychain::encodingFailed(Key key, const std::string& description) {
    const std::string text = "Error in writing item " + std::string(rawValue(key)) + " " + description;
    log().error(text);
    return platform::Error{0, text};
}

void QZKeychain::decodingFailed(Key key, const std::string& description) {
    log().error("Error in getting Item " + std::string(rawValue(key)) + " " + description);
}

// --- typed values ------------------------------------------------------------

namespace {
// "No item" and a stored null pointer both become nullptr, so callers have one case to test.
template <class T>
std::shared_ptr<T> flatten(std::optional<std::shared_ptr<T>> value) {
    return value ? *value : nullptr;
}
// The reverse: nullptr becomes "no value", since the coders refuse a null pointer as an error.
template <class T>
std::optional<std::shared_ptr<T>> lift(const std::shared_ptr<T>& value) {
    return value ? std::optional<std::shared_ptr<T>>(value) : std::nullopt;
}
}  // namespace

// The accessors from here on tie a key to a type. Getter and setter of a key must use the same
// one, because the type selects the coder for the stored document.
std::optional<QZKeychain::Bytes> QZKeychain::imDataBaseKey() { return loadItem<Bytes>(Key::imDataBaseKey); }
platform::Result<void> QZKeychain::setImDataBaseKey(const std::optional<Bytes>& value) {
    return save(value, Key::imDataBaseKey);
}

std::shared_ptr<IMUserData> QZKeychain::imUserData() {
    return flatten(loadItem<std::shared_ptr<IMUserData>>(Key::imUserData));
}
platform::Result<void> QZKeychain::setImUserData(const std::shared_ptr<IMUserData>& value) {
    return save(lift(value), Key::imUserData);
}

std::shared_ptr<RPCUserData> QZKeychain::rpcUserData() {
    return flatten(loadItem<std::shared_ptr<RPCUserData>>(Key::rpcUserData));
}
platform::Result<void> QZKeychain::setRpcUserData(const std::shared_ptr<RPCUserData>& value) {
    return save(lift(value), Key::rpcUserData);
}

std::shared_ptr<RESTUserData> QZKeychain::restUserData(bool ignoreCache) {
    return flatten(loadItem<std::shared_ptr<RESTUserData>>(Key::restUserData, ignoreCache));
}
platform::Result<void> QZKeychain::updateRestUserData(const std::shared_ptr<RESTUserData>& value) {
    return save(lift(value), Key::restUserData);
}

std::optional<SIPUserData> QZKeychain::sipUserData() { return loadItem<SIPUserData>(Key::sipUserData); }
platform::Result<void> QZKeychain::setSipUserData(const std::optional<SIPUserData>& value) {
    return save(value, Key::sipUserData);
}
// The carrier's port is not taken over: the conversion sets the default TLS port.
platform::Result<void> QZKeychain::updateSipUserData(const OPBJCSIPUserData& carrier) {
    return save(std::optional<SIPUserData>(SIPUserData(carrier)), Key::sipUserData);
}

std::optional<std::string> QZKeychain::displayUsername() { return loadItem<std::string>(Key::displayUsername); }
platform::Result<void> QZKeychain::setDisplayUsername(const std::optional<std::string>& value) {
    return save(value, Key::displayUsername);
}
std::optional<std::string> QZKeychain::accountName() { return loadItem<std::string>(Key::accountName); }
platform::Result<void> QZKeychain::setAccountName(const std::optional<std::string>& value) {
    return save(value, Key::accountName);
}
std::optional<AuthInfo> QZKeychain::authInfo() { return loadItem<AuthInfo>(Key::authInfo); }
platform::Result<void> QZKeychain::setAuthInfo(const std::optional<AuthInfo>& value) {
    return save(value, Key::authInfo);
}
std::optional<std::string> QZKeychain::userPassword() { return loadItem<std::string>(Key::userPassword); }
platform::Result<void> QZKeychain::setUserPassword(const std::optional<std::string>& value) {
    return save(value, Key::userPassword);
}

bool QZKeychain::keychainMigrationCompleted() {
    // A flag that yields no value reads as false, so the caller cannot tell "not set" from "set to
    // false".
    return loadItem<bool>(Key::keychainMigrationCompleted).value_or(false);
}
platform::Result<void> QZKeychain::setKeychainMigrationCompleted(bool value) {
    return save(std::optional<bool>(value), Key::keychainMigrationCompleted);
}
bool QZKeychain::ipTelephonyActiveMac() { return loadItem<bool>(Key::ipTelephonyActiveMac).value_or(false); }
platform::Result<void> QZKeychain::setIpTelephonyActiveMac(bool value) {
    return save(std::optional<bool>(value), Key::ipTelephonyActiveMac);
}

// Derived from the AuthInfo item and not from the stored SIP login. The constructor works out the
// validity, and the port is the default one.
std::optional<SIPUserData> QZKeychain::sipUserDataForMac() {
    auto info = authInfo();
    if (!info) return std::nullopt;
    return SIPUserData(info->sipServer, info->sipPassword, info->sipUserName, SIPUserData::kDefaultTlsPort);
}

std::optional<AccountSuffix> QZKeychain::sipSuffix() {
    auto sip = sipUserData();
    // Looks at the three texts themselves and not at the stored valid flag. A username "30100a"
    // then gives suffix a, while "30100" gives none.
    if (!sip || sip->host().empty() || sip->password().empty() || sip->username().empty()) return std::nullopt;
    return accountSuffixFromAccount(sip->username());
}

bool QZKeychain::isQuorvinTestAccount() {
    const auto& hostFragment = state_->options.testSystemHostFragment;
    const auto& customerPrefix = state_->options.testCustomerPrefix;
    auto rest = restUserData(false);
    const std::string host = rest ? rest->host() : std::string();
    // The fragment may stand anywhere in the host. An empty one is left out because find() would
    // match it in every host; without a login the host is empty and cannot match.
    if (hostFragment && !hostFragment->empty() && host.find(*hostFragment) != std::string::npos) return true;
    auto name = displayUsername();
    // An empty prefix would likewise fit every name, so it counts as not configured.
    if (!name || !customerPrefix || customerPrefix->empty()) return false;
    return name->compare(0, customerPrefix->size(), *customerPrefix) == 0;
}

platform::Result<void> QZKeychain::setAuthInfoData(std::string_view json) {
    // Decoded before anything is saved: a document that does not fit leaves the stored item as it
    // was. It is the bare object; saving adds the "item" member.
    auto decoded = decodeAuthInfoObject(json);
    if (!decoded.ok()) {
        const std::string text = "QZKeychain decode AuthInfo Codable did fail with error:  " + decoded.error().message;
        log().error(text);
        return platform::Error{0, text};
    }
    return save(std::optional<AuthInfo>(decoded.value()), Key::authInfo);
}

platform::Result<void> QZKeychain::updateOAuthToken(const VelistoAuthToken& oauth) {
    auto stored = loadItemFromKeychain<std::shared_ptr<RESTUserData>>(Key::restUserData);
    // No login and an unreadable one are told apart: the first is reported to the caller without a
    // log entry, the second is logged as an error.
    if (stored.status == KeychainLookupStatus::notFound) {
        return platform::Error{0, "No REST login stored: the new OAuth token was not kept"};
    }
    // Covers both an item without a value and a null pointer inside it, either of which would
    // break the access to the host below.
    if (!stored.value || !*stored.value) {
        const std::string text = "The stored REST login cannot be read: the new OAuth token was not kept";
        log().error(text);
        return platform::Error{0, text};
    }
    // A new object: the cached one may be in use by callers.
    auto updated = std::make_shared<RESTUserData>((*stored.value)->host(), oauth);
    return updateRestUserData(updated);
}

}  // namespace framework
