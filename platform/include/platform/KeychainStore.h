#pragma once
// The keychain item store: small secrets kept per (account, access group).
//
// Three back-ends implement it: the desktop's Secret Service (libsecret), an
// encrypted file store for sessions that never had one, and an in-memory
// store for tests (openKeychainStore below chooses between the first two). Every answer says apart "there is no such item"
// (notFound) from "the store cannot be asked now" (unavailable, e.g. a locked
// keyring) and other failures: callers must never treat the latter as absent.
// Every method may be called from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class KeychainStatus { success, notFound, unavailable, failed };

// "success", "not found", "unavailable", "failed".
std::string_view describe(KeychainStatus status);

struct KeychainReply {
    KeychainStatus status = KeychainStatus::success;
    std::string message;  // why it failed; never holds item data
    bool ok() const { return status == KeychainStatus::success; }
};

struct KeychainData {
    KeychainStatus status = KeychainStatus::success;
    std::string data;  // the item's bytes, when ok()
    std::string message;
    bool ok() const { return status == KeychainStatus::success; }
};

// One item: its account within its access group.
struct KeychainItemName {
    std::string account;
    std::string group;
};

class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // "secret-service", "file" or "memory".
    virtual std::string_view kind() const = 0;

    virtual KeychainData read(std::string_view account, std::string_view group) = 0;
    // Stores the bytes, replacing any item with the same account and group.
    virtual KeychainReply write(std::string_view account, std::string_view group, std::string_view data) = 0;
    // notFound when there was no such item.
    virtual KeychainReply remove(std::string_view account, std::string_view group) = 0;
    // Removes every item of this store (of our schema only; other programs'
    // secrets in a shared keyring are never touched) except the items named in
    // keep, which are not touched at all: a reset that must keep one secret
    // never has a moment in which that secret exists nowhere.
    virtual KeychainReply removeAllExcept(const std::vector<KeychainItemName>& keep) = 0;
    KeychainReply removeAll() { return removeAllExcept({}); }
};

struct KeychainStoreOptions {
    // Secret Service schema of our items, e.g. "org.example.app.QZKeychain".
    std::string schemaName;
    // Folder of the file store.
    std::filesystem::path fileFolder;
    // Small file that remembers the back-end chosen for this container
    // ("secret-service" or "file"); empty: nothing is remembered.
    std::filesystem::path choiceFile;
    // Run once, on a thread of the store's own, when a Secret Service that
    // did not answer at the opening answers later (see below).
    std::function<void()> answeredLate;
    // Run on a thread of the store's own each time a Secret Service keyring
    // that a read found locked is unlocked later (by the user, from the
    // desktop's prompt): its items can be read again.
    std::function<void()> unlockedLater;
};

// The back-end is chosen once per container and remembered in choiceFile:
// the items live in one place only, and a store that is merely slow to come
// up must never be mistaken for an empty one.
// - Remembered "file": the file store.
// - Remembered "secret-service": the Secret Service store when the session
//   bus has one (also when its keyring is locked: then calls answer
//   unavailable); when none answers, a store whose every call answers
//   unavailable (the file store is not used) until the bus answers later:
//   it keeps asking, and from then on is the Secret Service store.
// - Nothing remembered: the file store when it already holds items (an
//   older start kept them there), else the Secret Service when one answers,
//   else the file store; the choice is remembered and logged once through
//   RuntimeLog. A bus that takes the connection and does not answer within
//   the bound gives the store that keeps asking, as above, and the choice is
//   remembered once it answers.
// A process should open its store once and keep it.
std::shared_ptr<KeychainStore> openKeychainStore(const KeychainStoreOptions& options);

// False when the container's items are remembered in the Secret Service:
// openKeychainStore(options) then waits for the session bus (up to its
// bound) before any stored item can be read, and a caller that must not
// wait opens the store elsewhere. A container with no remembered choice
// holds no items yet (or keeps them in files) and counts as opening at once.
bool keychainStoreOpensAtOnce(const KeychainStoreOptions& options);

}  // namespace platform
