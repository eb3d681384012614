// The deletes a locked keyring refused: a logout's deletes count as done
// all the same, so the old login is never read back, in this run or a later
// one, and they are made once the keyring allows them.
#include <framework/Keychain/QZKeychain.h>

#include <fstream>
#include <iterator>

#include <framework/Edition/Davirazizu.h>

#include <QVLogging/Logger.h>

#include "platform/AtomicFile.h"
#include "platform/KeychainStore.h"
#include "platform/Paths.h"
#include "QZKeychainState.h"

namespace framework {
namespace {

// Thirteen short item names at most: anything longer is not our file.
constexpr std::size_t kRefusedFileLimit = 4096;

}  // namespace

// The caller must hold refusedMutex. True is returned at most once, by the call that really loads
// the file and finds names in it; later calls return false even while the set is filled.
bool QZKeychain::loadRefusedDeletes() {
    if (state_->refusedLoaded) return false;
    // Set before the file is touched, so a missing or overlong file is not tried again in this
    // run.
    state_->refusedLoaded = true;
    // A file given in the options wins. The default file is used only with the default store; a
    // supplied store without a file keeps its list in memory alone.
    if (state_->options.refusedDeletesFile) {
        state_->refusedFile = state_->options.refusedDeletesFile;
    } else if (!state_->options.store && !state_->options.openStore) {
        if (auto container = platform::appGroupContainer(Davirazizu::config().appgroup()))
            state_->refusedFile = *container / "keychain-refused-deletes";
    }
    if (!state_->refusedFile) return false;
    std::ifstream in(*state_->refusedFile, std::ios::binary);
    if (!in) return false;
    // One byte beyond the limit is requested so that an overlong file shows: 4096 bytes are
    // accepted, while 4097 or more fill the buffer and the list is ignored.
    std::string text(kRefusedFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kRefusedFileLimit) {
        log().error("The list of keychain items still to delete is too long; it is ignored");
        return false;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last name may lack its newline. For "AccountName\nAuthInfo" the first end is 11, the
        // next start 12, the second end 20, and start 21 ends the loop.
        if (end == std::string::npos) end = text.size();
        // Only our own item names: a damaged line names nothing to delete.
        if (auto key = keychainKeyFromRawValue(std::string_view(text).substr(start, end - start)))
            state_->refusedDeletes.emplace(rawValue(*key));
        start = end + 1;
    }
    return !state_->refusedDeletes.empty();
}

// The caller must hold refusedMutex. An empty set removes the file, so a later run finds nothing
// left to delete.
void QZKeychain::saveRefusedDeletes() {
    if (!state_->refusedFile) return;
    std::error_code ignored;
    if (state_->refusedDeletes.empty()) {
        std::filesystem::remove(*state_->refusedFile, ignored);
        return;
    }
    std::string text;
    for (const auto& name : state_->refusedDeletes) text += name + "\n";
    if (int error = platform::writeFileAtomically(*state_->refusedFile, text); error != 0)
        log().error("Could not keep the list of keychain items still to delete (errno " + std::to_string(error) +
                    "); they are deleted in this run once the keyring allows it");
}

bool QZKeychain::deleteRefused(Key key) {
    bool leftFromEarlierRun = false;
    bool refused = false;
    {
        std::lock_guard lock(state_->refusedMutex);
        leftFromEarlierRun = loadRefusedDeletes();
        refused = state_->refusedDeletes.count(rawValue(key)) != 0;
    }
    // Done after the lock is released, because askToRetryRefusedDeletes takes the same
    // non-recursive mutex.
    if (leftFromEarlierRun) {
        log().info("A logout of an earlier run left keychain items the keyring refused to delete; they count as deleted");
        askToRetryRefusedDeletes();
    }
    return refused;
}

// unlocksBefore is handed on to noteUnreadableRead, so an unlock that came while the delete was
// being refused can still be noticed. The list is loaded first, since saving would otherwise
// overwrite names left by an earlier run.
void QZKeychain::rememberRefusedDelete(Key key, std::uint64_t unlocksBefore) {
    {
        std::lock_guard lock(state_->refusedMutex);
        loadRefusedDeletes();
        // A name already in the set does not cause the file to be written again.
        if (state_->refusedDeletes.emplace(rawValue(key)).second) saveRefusedDeletes();
    }
    noteUnreadableRead(unlocksBefore);
    askToRetryRefusedDeletes();
}

// Once its name is gone from the set, a retry that starts afterwards leaves this item alone.
void QZKeychain::forgetRefusedDelete(Key key) {
    std::lock_guard lock(state_->refusedMutex);
    loadRefusedDeletes();
    if (auto it = state_->refusedDeletes.find(rawValue(key)); it != state_->refusedDeletes.end()) {
        state_->refusedDeletes.erase(it);
        saveRefusedDeletes();
    }
}

void QZKeychain::askToRetryRefusedDeletes() {
    bool unlock = false;
    bool late = false;
    {
        std::lock_guard lock(state_->refusedMutex);
        if (state_->refusedDeletes.empty()) return;
        // exchange returns the old value, so only the first caller registers a waiter.
        // retryRefusedDeletes clears refusedRetryAsked again, whereas the late flag stays set.
        unlock = !std::exchange(state_->refusedRetryAsked, true);
        // A store that answers late does so once in a process.
        late = !std::exchange(state_->refusedLateRetryAsked, true);
    }
    // The retry moves to the background so that whoever announces the unlock does not perform the
    // store's deletes itself.
    auto retry = [this] { runInBackground([this] { retryRefusedDeletes(); }); };
    if (late) whenStoreAnswersLate(retry);
    if (unlock) whenStoreUnlocked(retry);
}

// Allows one attempt per unlock count: after a try at count 2, further reads return at once until
// the count is 3. The optional starts empty, so the first read tries even at count 0.
void QZKeychain::retryRefusedDeletesAtRead() {
    const std::uint64_t unlocks = unlocksSeen();
    {
        std::lock_guard lock(state_->refusedMutex);
        if (state_->unlocksAtReadRetry == unlocks) return;
        state_->unlocksAtReadRetry = unlocks;
    }
    retryRefusedDeletes();
}

void QZKeychain::retryRefusedDeletes() {
    // Leaves the names in place when the store cannot be used without waiting.
    if (!storeReachableWithoutWaiting() || !openStore() || !state_->store) return;
    std::size_t deleted = 0;
    std::size_t refused = 0;
    const std::uint64_t unlocksBefore = unlocksSeen();
    {
        // No write runs meanwhile: each item deleted is the one refused.
        std::lock_guard retrying(state_->refusedRetryMutex);
        std::set<std::string, std::less<>> names;
        {
            std::lock_guard lock(state_->refusedMutex);
            loadRefusedDeletes();
            // Cleared before the deletes, so that the request at the end can register for the next
            // unlock.
            state_->refusedRetryAsked = false;
            // Works on a copy, so refusedMutex is free during the store calls and deleteRefused
            // does not wait for them.
            names = state_->refusedDeletes;
        }
        if (names.empty()) return;
        for (const auto& name : names) {
            auto reply = state_->store->remove(std::string(kKeyPrefix) + name, state_->accessGroup);
            // An item that is not found counts as deleted, since nothing of it remains.
            if (!reply.ok() && reply.status != platform::KeychainStatus::notFound) {
                ++refused;
                continue;
            }
            ++deleted;
            std::lock_guard lock(state_->refusedMutex);
            state_->refusedDeletes.erase(name);
        }
        if (deleted != 0) {
            std::lock_guard lock(state_->refusedMutex);
            saveRefusedDeletes();
        }
    }
    if (deleted != 0) log().info("Deleted " + std::to_string(deleted) + " keychain items a logout could not delete before");
    if (refused == 0) return;
    log().info("The keyring still refuses to delete " + std::to_string(refused) +
               " keychain items of a logout; they count as deleted until it allows it");
    noteUnreadableRead(unlocksBefore);
    askToRetryRefusedDeletes();
}

}  // namespace framework
