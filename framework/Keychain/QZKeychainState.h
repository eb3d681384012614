#pragma once
// The per-process state behind QZKeychain (internal).

#include <framework/Keychain/QZKeychain.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/CurrentValueSubject.h"
#include "platform/KeychainStore.h"

namespace framework {

struct QZKeychain::State {
    Options options;
    // Held only for a lookup or a store of one value: readers on any
    // thread, the pool's included, never wait for queued work.
    mutable std::mutex cacheMutex;
    std::map<std::string, std::any, std::less<>> itemCache;  // under cacheMutex

    std::once_flag keychainOnce;
    std::shared_ptr<platform::KeychainStore> store;  // set with accessGroup
    std::string accessGroup;
    bool keychainPresent = false;
    // Set once the opening above has ended, whatever its outcome.
    std::atomic<bool> opened{false};
    // keepMainThreadFromWaiting() was called; the pool's opening begun.
    std::atomic<bool> mainThreadKept{false};
    // Whether opening the store may wait on a desktop keyring, as found
    // when the main thread was kept from waiting (set before the above).
    std::atomic<bool> openingMayWait{false};
    std::once_flag poolOpeningOnce;
    // Callers of whenStoreOpened() before the opening ended.
    std::mutex openedMutex;
    std::vector<std::function<void()>> openedWaiters;  // under openedMutex
    // A store that did not answer at its opening answered later; those
    // waiting for that (under openedMutex).
    bool answeredLate = false;
    std::vector<std::function<void()>> lateWaiters;
    // Those waiting for the next unlock of a locked keyring (under openedMutex).
    std::vector<std::function<void()>> unlockWaiters;
    // Unlocks seen, and how many had been seen when the latest unreadable
    // read began (both under openedMutex): an unlock that came during or
    // after that read, before anyone waited for it, is not missed.
    std::uint64_t unlocks = 0;
    std::uint64_t unlocksAtLockedRead = 0;
    // The keychain is ending: a late answer runs no waiter (under openedMutex).
    bool closing = false;
    // Set from every read's outcome; changes are sent under the mutex so
    // two reading threads cannot publish them out of order.
    std::mutex unreadableMutex;
    platform::CurrentValueSubject<bool> storeUnanswered{false};

    // Items whose delete the store refused, kept in refusedFile (under
    // refusedMutex, held only for the set and its file). A retry's deletes
    // and every write hold refusedRetryMutex, so a retry never deletes an
    // item a new login has just written.
    std::mutex refusedMutex;
    bool refusedLoaded = false;
    std::set<std::string, std::less<>> refusedDeletes;
    std::optional<std::filesystem::path> refusedFile;
    bool refusedRetryAsked = false;
    bool refusedLateRetryAsked = false;
    std::optional<std::uint64_t> unlocksAtReadRetry;
    std::mutex refusedRetryMutex;

    std::mutex randomMutex;
    std::mt19937 generator{std::random_device{}()};
};

}  // namespace framework
