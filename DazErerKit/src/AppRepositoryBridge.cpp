/*
 * Puts a process-wide, thread-safe front on a single duzi::AppRepository. Opening builds a keyed
 * store object, opens the file and publishes the pointer only on success; each data call then
 * copies that pointer, takes the statement lock and runs against the store. Text is cut at its
 * first NUL in both directions, and text read back must be UTF-8 to reach the caller. Closing
 * withdraws the pointer and waits, for a limited time, until running calls have let go. Before an
 * open or after a close, data calls touch no database and answer with a fallback value.
 */
#include "DazErerKit/AppRepositoryBridge.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>

#include "DazErerKit/DazErerLogger.h"
#include "dazerer/appRepository/AppRepository.h"

namespace dazererkit {

namespace {

// The bridge's hold on the process's one store. A call copies the pointer
// and so keeps the store alive while it runs; closing drops the bridge's
// copy and waits until the last running call has let go, so the database is
// closed when closeStore() returns.
struct RepositoryBridgeHold {
    // Taken before the other locks and held for the whole of an open or close, so a second open
    // cannot start building a store while the first is still at work. Data calls do not take it,
    // so a slow open does not block them; they just find no store.
    std::mutex openClose;        // open, close and delete, one at a time
    std::mutex holderLock;       // guards store and alive
    // Signalled by the store's deleter once alive is false; both the building of a new store and
    // the dropping of an old one wait on it.
    std::condition_variable gone;
    std::shared_ptr<duzi::AppRepository> store;
    // Kept apart from the pointer above because that one is already empty after a drop while a
    // running call may still own the object.
    bool alive = false;          // a store object made by the bridge still exists
    // Every statement of the repository database runs under this lock: the
    // store object keeps its last code and error text per object.
    std::mutex statementLock;
};

RepositoryBridgeHold& repositoryBridgeHold()
{
    // A function-local static is built on first use, and the language makes that first use
    // thread-safe.
    static RepositoryBridgeHold hold;
    return hold;
}

std::shared_ptr<duzi::AppRepository> heldRepositoryStore()
{
    auto& hold = repositoryBridgeHold();
    // The lock covers only the pointer copy. It is released before any statement runs, so
    // holderLock and statementLock are not held together.
    std::lock_guard lock(hold.holderLock);
    return hold.store;
}

// How long a swap of the store waits for calls still running on the old
// one. Each of them is one statement, bounded by the store's busy time-out.
constexpr std::chrono::seconds kStoreSwapLimit{30};

// A fresh store object, owned by the returned pointer; not yet published.
// None when the previous one is still in use after the swap limit.
std::shared_ptr<duzi::AppRepository> makeRepositoryStore()
{
    auto& hold = repositoryBridgeHold();
    std::unique_lock lock(hold.holderLock);
    // The wait releases holderLock while it sleeps, which the old store's deleter needs in order
    // to clear alive. The predicate is tested first, so with no earlier store there is no delay.
    if (!hold.gone.wait_for(lock, kStoreSwapLimit, [&] { return !hold.alive; })) {
        DazErerLogger::error("The chat repository is still in use by a call on its previous store: not opened");
        return nullptr;
    }
    // Set under the same lock as the wait above, so a second caller cannot also see the place as
    // free.
    hold.alive = true;
    return std::shared_ptr<duzi::AppRepository>(duzi::AppRepository::getStore(), [](duzi::AppRepository* store) {
        // The object is destroyed before alive is cleared. In the other order a waiter could open
        // the database while the old object was still closing it. The deleter runs on whichever
        // thread drops the last reference, possibly one that was only reading.
        delete store;
        auto& owner = repositoryBridgeHold();
        {
            std::lock_guard guard(owner.holderLock);
            owner.alive = false;
        }
        owner.gone.notify_all();
    });
}

// Drops the published store and waits until it is destroyed.
void dropRepositoryStore()
{
    auto& hold = repositoryBridgeHold();
    std::shared_ptr<duzi::AppRepository> last;
    {
        std::lock_guard lock(hold.holderLock);
        // Swapping under the lock and resetting outside it matters: the reset may run the deleter,
        // which takes holderLock itself and would deadlock on this non-recursive mutex. From here
        // on new calls find no store.
        last.swap(hold.store);
    }
    last.reset();
    std::unique_lock lock(hold.holderLock);
    // With no store ever opened alive is false and this returns at once. After the limit the
    // function returns although the store still exists, so a caller cannot take the return alone
    // as proof that the database is closed.
    if (!hold.gone.wait_for(lock, kStoreSwapLimit, [&] { return !hold.alive; })) {
        // It closes when its last call lets go; a new open waits for that.
        DazErerLogger::error("The chat repository is still in use by a call: it closes when the call ends");
    }
}

// Runs one operation on the open store, or returns noStore without calling it. The operation runs
// under statementLock, which is not recursive, so it must not call another method of the bridge
// that takes the lock.
template <class Result, class Operation>
Result onRepositoryStore(Result noStore, Operation operation)
{
    const auto store = heldRepositoryStore();
    if (!store) return noStore;
    // Declared after the pointer, so it is released first: if this call holds the last reference,
    // the store is destroyed with the statement lock already free.
    std::lock_guard statement(repositoryBridgeHold().statementLock);
    return operation(*store);
}

// A text handed in ends at its first NUL.
std::string repositoryArgument(const std::string& text)
{
    // find gives npos when there is no NUL, and substr then copies the whole text. "ab", NUL, "cd"
    // becomes "ab".
    return text.substr(0, text.find('\0'));
}

// Strict check by decoding: the lead byte gives the number of continuation bytes and the smallest
// code point that may use that length. For E2 82 AC the lead gives 2, the next byte 0x82 and the
// last 0x20AC, which is at least 0x800 and so accepted. Empty text is valid.
bool repositoryTextIsUtf8(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t point = 0;
        uint32_t lowest = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, point = lead & 0x1F, lowest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, point = lead & 0x0F, lowest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, point = lead & 0x07, lowest = 0x10000;
        } else {
            // Reached by a stray continuation byte (0x80 to 0xBF) and by leads from 0xF8 up.
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it. With two bytes left and a lead that wants two more, 2 <= 2 rejects it.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, surrogates and points beyond Unicode. C0 80 decodes to 0, below
        // the 0x80 a two-byte form must reach; ED A0 80 decodes to 0xD800.
        if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// A text from the store ends at its first zero byte; none when not UTF-8.
std::optional<std::string> repositoryResultText(const std::string& bytes)
{
    std::string text = bytes.substr(0, bytes.find('\0'));
    if (!repositoryTextIsUtf8(text)) return std::nullopt;
    return text;
}

// Takes lists of plain strings as well as lists whose entries may be empty, the form being chosen
// at compile time. Empty entries and those that are not UTF-8 are left out, so the result can be
// shorter than the store's list and its indexes need not match.
template <class List>
std::vector<std::string> repositoryResultList(const List& list)
{
    std::vector<std::string> texts;
    for (const auto& entry : list) {
        if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string>) {
            if (auto text = repositoryResultText(entry)) texts.push_back(std::move(*text));
        } else {
            if (!entry) continue;
            if (auto text = repositoryResultText(*entry)) texts.push_back(std::move(*text));
        }
    }
    return texts;
}

// Lets callers pass null for an output they do not want; it serves for statuses and message
// numbers as well as codes.
void setRepositoryCode(int32_t* target, int32_t code)
{
    if (target != nullptr) *target = code;
}

}  // namespace

AppRepositoryBridge& AppRepositoryBridge::sharedInstance()
{
    static AppRepositoryBridge instance;
    return instance;
}

namespace {

// The store's code for a database whose pages do not read back whole.
constexpr int32_t kStoreCorrupt = 11;

// A new store object with the key, opened on the file (with the cipher
// migration when a plain open fails); the store's code or kKeyRefused.
int32_t openRepositoryFile(const std::string& file, const std::vector<uint8_t>& key,
                           std::shared_ptr<duzi::AppRepository>& store)
{
    // The caller's pointer must be empty at this point. makeRepositoryStore waits for the previous
    // object to go, so one still held through this reference would keep it waiting until the
    // limit.
    store = makeRepositoryStore();
    if (!store) return AppRepositoryBridge::kCannotOpen;
    std::string keyBytes(key.begin(), key.end());
    const bool keyed = store->setKey(keyBytes);
    std::fill(keyBytes.begin(), keyBytes.end(), '\0');
    if (!keyed) return AppRepositoryBridge::kKeyRefused;
    std::lock_guard statement(repositoryBridgeHold().statementLock);
    int32_t code = store->openStore(file, false);
    // Codes 1 to 99 count as a failed open, and the second try passes true to ask for the
    // migration. Damage (11) skips it, since the caller handles that by moving the file. A code of
    // 0 or of 100 and above is returned as it is.
    if (code > 0 && code < 100 && code != kStoreCorrupt) code = store->openStore(file, true);
    return code;
}

// Moves a damaged database with its log files to "<file>.corrupt-<unix ms>"
// (the log files keep their suffix after it); the new name, or none when the
// database itself could not be moved.
std::optional<std::string> setDamagedStoreAside(const std::string& file)
{
    // The time stamp keeps successive damaged files apart: at 5000 ms "chat.db" becomes
    // "chat.db.corrupt-5000" and its log "chat.db.corrupt-5000-wal".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const std::string aside = file + ".corrupt-" + std::to_string(ms);
    std::error_code error;
    // The database goes first. If that fails nothing else is moved, and the file stays together
    // with its logs.
    std::filesystem::rename(file, aside, error);
    if (error) return std::nullopt;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        // A log left under the old name would lie beside the new database created at that path.
        // Failures here are ignored and do not change the result.
        if (std::filesystem::exists(file + suffix, ignored))
            std::filesystem::rename(file + suffix, aside + suffix, ignored);
    }
    return aside;
}

// Guards lastSetAside on its own, so asking for the name does not wait for an open in progress.
std::mutex setAsideLock;
// Holds one name only: a second damaged file set aside before the first name is taken replaces it.
std::optional<std::string> lastSetAside;

}  // namespace

int32_t AppRepositoryBridge::openStore(const std::string& path, const std::vector<uint8_t>& key)
{
    // Checked before any lock or file is touched, so a key of the wrong length is refused even
    // when a store is already open.
    if (key.size() != 32) return kWrongKeyLength;
    auto& hold = repositoryBridgeHold();
    std::lock_guard serial(hold.openClose);
    // The store already open answers 0 to another open; its key is not
    // taken again.
    if (heldRepositoryStore()) return 0;
    const std::string file = repositoryArgument(path);
    std::shared_ptr<duzi::AppRepository> store;
    int32_t code = openRepositoryFile(file, key, store);
    if (code == kKeyRefused) return kKeyRefused;  // the store object goes with `store`
    if (code == kStoreCorrupt) {
        // Messages could not be appended to it; its data is kept aside for
        // whoever can repair it, and the chat goes on in a new repository.
        store.reset();
        if (auto aside = setDamagedStoreAside(file)) {
            {
                std::lock_guard lock(setAsideLock);
                lastSetAside = aside;
            }
            code = openRepositoryFile(file, key, store);
        }
    }
    // Also catches 11 when the damaged file could not be moved, and a failed open of the
    // replacement. The unpublished store is then destroyed as `store` leaves scope, which frees
    // the place for a later open.
    if (code == kCannotOpen || (code > 0 && code < 100)) return kCannotOpen;
    // Published only when open: no call ever sees a half-opened store.
    std::lock_guard lock(hold.holderLock);
    hold.store = std::move(store);
    return 0;
}

std::optional<std::string> AppRepositoryBridge::takeSetAsideStore()
{
    std::lock_guard lock(setAsideLock);
    // Hands the name out once; later calls get nothing until another file is set aside.
    return std::exchange(lastSetAside, std::nullopt);
}

void AppRepositoryBridge::closeStore()
{
    // Held through the wait inside the drop, so an open on another thread starts only after this
    // close has finished waiting.
    std::lock_guard serial(repositoryBridgeHold().openClose);
    dropRepositoryStore();
}

void AppRepositoryBridge::deleteStore()
{
    // Goes through closeStore and does nothing more; the bridge itself removes no file here.
    closeStore();
}

std::string AppRepositoryBridge::getLastError()
{
    // Empty both when no store is open and when the text is not UTF-8. It belongs to the store
    // object and not to the calling thread, so a call on another thread can change it between a
    // failure and this query.
    return onRepositoryStore(std::string(), [](duzi::AppRepository& store) {
        return repositoryResultText(store.getLastError()).value_or(std::string());
    });
}

int32_t AppRepositoryBridge::getSqlCode()
{
    return onRepositoryStore(kNoStore, [](duzi::AppRepository& store) { return store.getSqlCode(); });
}

int32_t AppRepositoryBridge::storeConversation(const std::string& name, const std::string& conversation)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.storeConversation(repositoryArgument(name), repositoryArgument(conversation));
    });
}

std::optional<std::string> AppRepositoryBridge::loadConversation(const std::string& name, int32_t* errorCode)
{
    // Three results must be told apart: no value means the stored text is not UTF-8, while an
    // empty string may mean that no store is open. In that last case errorCode is not written, so
    // the caller should set it beforehand.
    return onRepositoryStore(std::optional<std::string>(std::string()), [&](duzi::AppRepository& store) {
        std::string text;
        setRepositoryCode(errorCode, store.loadConversation(repositoryArgument(name), text));
        return repositoryResultText(text);
    });
}

bool AppRepositoryBridge::existConversation(const std::string& name)
{
    // False covers both a missing conversation and a closed store.
    return onRepositoryStore(false, [&](duzi::AppRepository& store) {
        return store.existConversation(repositoryArgument(name));
    });
}

int32_t AppRepositoryBridge::deleteConversation(const std::string& name)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteConversation(repositoryArgument(name));
    });
}

std::vector<std::string> AppRepositoryBridge::listConversations()
{
    return onRepositoryStore(std::vector<std::string>(), [](duzi::AppRepository& store) {
        const auto names = store.listConversations();
        return names ? repositoryResultList(*names) : std::vector<std::string>();
    });
}

int32_t AppRepositoryBridge::insertEvent(const std::string& name, const std::string& eventID, const std::string& event)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.insertEvent(repositoryArgument(name), repositoryArgument(eventID), repositoryArgument(event), 0);
    });
}

int32_t AppRepositoryBridge::updateEvent(const std::string& name, const std::string& eventID, const std::string& event)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.updateEvent(repositoryArgument(name), repositoryArgument(eventID), repositoryArgument(event), 0);
    });
}

// Updates each event that exists and inserts the others, returning one code per event in the order
// given. The statement lock is held across the whole batch, so no other call's statement can slip
// into the transaction.
std::vector<int32_t> AppRepositoryBridge::storeEvents(const std::vector<EventWrite>& events)
{
    return onRepositoryStore(std::vector<int32_t>(events.size(), kNoStore), [&](duzi::AppRepository& store) {
        std::vector<int32_t> codes;
        codes.reserve(events.size());
        // Without a transaction of its own each write still commits alone.
        const bool batched = events.size() > 1 && store.beginTransaction() == 0;
        for (const auto& write : events) {
            const auto name = repositoryArgument(write.name);
            const auto id = repositoryArgument(write.eventID);
            const auto text = repositoryArgument(write.event);
            // A failed write does not end the loop: its code is recorded and the remaining events
            // are still tried and committed. Existence is checked per write, so an identifier
            // repeated in the batch is updated the second time if its first insert succeeded.
            codes.push_back(store.existEvent(name, id) ? store.updateEvent(name, id, text, 0)
                                                       : store.insertEvent(name, id, text, 0));
        }
        if (!batched) return codes;
        // A failed commit means none of the batch was kept, so single successes no longer hold:
        // codes 0, 0, 0 with a commit code of 5 are returned as 5, 5, 5.
        if (const int32_t committed = store.commitTransaction(); committed != 0) {
            (void)store.rollbackTransaction();
            std::fill(codes.begin(), codes.end(), committed);
        }
        return codes;
    });
}

int32_t AppRepositoryBridge::getHighestEventNumber(const std::string& name)
{
    // Without a store the answer is 0 and not kNoStore, so 0 alone does not show that a repository
    // is open.
    return onRepositoryStore(int32_t{0}, [&](duzi::AppRepository& store) {
        return store.getHighestEventNum(repositoryArgument(name));
    });
}

std::optional<std::string> AppRepositoryBridge::loadEventWithId(const std::string& eventID, int32_t* errorCode)
{
    // Written out instead of using onRepositoryStore because the closed case must also report
    // kNoStore through errorCode.
    const auto store = heldRepositoryStore();
    if (!store) {
        setRepositoryCode(errorCode, kNoStore);
        return std::string();
    }
    std::lock_guard statement(repositoryBridgeHold().statementLock);
    std::string text;
    setRepositoryCode(errorCode, store->loadEventWithId(repositoryArgument(eventID), text));
    return repositoryResultText(text);
}

bool AppRepositoryBridge::existEvent(const std::string& name, const std::string& eventID)
{
    return onRepositoryStore(false, [&](duzi::AppRepository& store) {
        return store.existEvent(repositoryArgument(name), repositoryArgument(eventID));
    });
}

std::vector<std::string> AppRepositoryBridge::loadEvents(const std::string& name, int32_t offset, int32_t number,
                                                         int32_t direction, int32_t* errorCode,
                                                         int32_t* lastMessageNumber)
{
    const auto store = heldRepositoryStore();
    if (!store) {
        setRepositoryCode(errorCode, kNoStore);
        return {};
    }
    std::lock_guard statement(repositoryBridgeHold().statementLock);
    auto events = std::make_unique<duzi::AppRepository::StringList>();
    // lastMessageNumber works both ways: its value is handed to the store, and the store's answer
    // is written back below, even when the load fails. Null starts from 0 and drops the answer.
    int32_t last = lastMessageNumber != nullptr ? *lastMessageNumber : 0;
    const int32_t code = store->loadEvents(repositoryArgument(name), offset, number, direction, events, last);
    setRepositoryCode(errorCode, code);
    setRepositoryCode(lastMessageNumber, last);
    // Only 0, 1 and 101 let the rows through; with another code, rows already collected are
    // discarded and the caller gets an empty list.
    if (code != 0 && code != 1 && code != 101) return {};
    return events ? repositoryResultList(*events) : std::vector<std::string>();
}

int32_t AppRepositoryBridge::deleteEvent(const std::string& name, const std::string& eventID)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteEvent(repositoryArgument(name), repositoryArgument(eventID));
    });
}

int32_t AppRepositoryBridge::deleteEventName(const std::string& name)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteEventName(repositoryArgument(name));
    });
}

int32_t AppRepositoryBridge::insertObject(const std::string& name, const std::string& eventID,
                                          const std::string& objectID, const std::string& object)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.insertObject(repositoryArgument(name), repositoryArgument(eventID), repositoryArgument(objectID),
                                  repositoryArgument(object));
    });
}

std::optional<std::string> AppRepositoryBridge::loadObject(const std::string& name, const std::string& eventID,
                                                           const std::string& objectID, int32_t* errorCode)
{
    return onRepositoryStore(std::optional<std::string>(std::string()), [&](duzi::AppRepository& store) {
        std::string text;
        setRepositoryCode(errorCode, store.loadObject(repositoryArgument(name), repositoryArgument(eventID),
                                                      repositoryArgument(objectID), text));
        return repositoryResultText(text);
    });
}

bool AppRepositoryBridge::existObject(const std::string& name, const std::string& eventID, const std::string& objectID)
{
    return onRepositoryStore(false, [&](duzi::AppRepository& store) {
        return store.existObject(repositoryArgument(name), repositoryArgument(eventID), repositoryArgument(objectID));
    });
}

std::vector<std::string> AppRepositoryBridge::loadObjects(const std::string& name, const std::string& eventID,
                                                          int32_t* errorCode)
{
    return onRepositoryStore(std::vector<std::string>(), [&](duzi::AppRepository& store) {
        auto objects = std::make_unique<duzi::AppRepository::StringList>();
        setRepositoryCode(errorCode, store.loadObjects(repositoryArgument(name), repositoryArgument(eventID), objects));
        // Whatever the store collected is returned regardless of the code, unlike loadEvents, so a
        // caller must look at errorCode to tell a failure from an event without objects.
        return objects ? repositoryResultList(*objects) : std::vector<std::string>();
    });
}

int32_t AppRepositoryBridge::deleteObject(const std::string& name, const std::string& eventID,
                                          const std::string& objectID)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteObject(repositoryArgument(name), repositoryArgument(eventID), repositoryArgument(objectID));
    });
}

int32_t AppRepositoryBridge::deleteObjectMessage(const std::string& name, const std::string& eventID)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteObjectMsg(repositoryArgument(name), repositoryArgument(eventID));
    });
}

int32_t AppRepositoryBridge::deleteObjectName(const std::string& name)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteObjectName(repositoryArgument(name));
    });
}

int32_t AppRepositoryBridge::storeAttachmentStatus(const std::string& messageID, const std::string& partnerName,
                                                   int32_t status)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.storeAttachmentStatus(repositoryArgument(messageID), repositoryArgument(partnerName), status);
    });
}

int32_t AppRepositoryBridge::deleteAttachmentStatus(const std::string& messageID, const std::string& partnerName)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteAttachmentStatus(repositoryArgument(messageID), repositoryArgument(partnerName));
    });
}

int32_t AppRepositoryBridge::deleteWithAttachmentStatus(int32_t status)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteWithAttachmentStatus(status);
    });
}

int32_t AppRepositoryBridge::deleteAttachmentStatusWithName(const std::string& partnerName)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        return store.deleteAttachmentStatusWithName(repositoryArgument(partnerName));
    });
}

int32_t AppRepositoryBridge::loadAttachmentStatus(const std::string& messageID, const std::string& partnerName,
                                                  int32_t* status)
{
    return onRepositoryStore(kNoStore, [&](duzi::AppRepository& store) {
        // The caller reads -1 when the store sets no status. Without a store this lambda does not
        // run, and *status keeps its old value.
        int32_t loaded = -1;
        const int32_t code = store.loadAttachmentStatus(repositoryArgument(messageID), repositoryArgument(partnerName),
                                                        loaded);
        setRepositoryCode(status, loaded);
        return code;
    });
}

std::vector<std::string> AppRepositoryBridge::loadMessageIDsWithAttachmentStatus(int32_t status, int32_t* errorCode)
{
    return onRepositoryStore(std::vector<std::string>(), [&](duzi::AppRepository& store) {
        auto ids = std::make_unique<duzi::AppRepository::StringList>();
        // The list is passed by reference to its owning pointer, so it is tested again afterwards
        // before being read.
        setRepositoryCode(errorCode, store.loadMsgsIdsWithAttachmentStatus(status, ids));
        return ids ? repositoryResultList(*ids) : std::vector<std::string>();
    });
}

}  // namespace dazererkit
