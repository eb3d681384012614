#pragma once
// The chat module's only way to the messaging library's repository
// database: opens and closes the process's one store and offers every store
// operation with the module's texts and lists, passing the store's result
// codes through (SQLite's: 0 success, 100 a row, 101 done, other positive
// values errors; the store's negative codes). The bridge adds its own:
//   -1  the key is not 32 bytes long
//   -2  the store refused the key
//   -3  the database opens neither directly nor with cipher migration
//   -4  no store is open
//
// Texts handed in reach the store up to their first NUL. Texts from the
// store end at their first zero byte; one that is not UTF-8 comes back as
// none (single texts) or is left out (lists).
//
// Threads: any. A call takes the store for its whole run: closeStore() and
// deleteStore() wait for running calls before the store goes, and calls that
// start later answer as without a store (the "no store" results below).
// openStore(), closeStore() and deleteStore() run one at a time. The key is
// never logged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dazererkit {

class AppRepositoryBridge {
public:
    static constexpr int32_t kWrongKeyLength = -1;
    static constexpr int32_t kKeyRefused = -2;
    static constexpr int32_t kCannotOpen = -3;
    static constexpr int32_t kNoStore = -4;

    AppRepositoryBridge(const AppRepositoryBridge&) = delete;
    AppRepositoryBridge& operator=(const AppRepositoryBridge&) = delete;

    // The one instance; it carries no state.
    static AppRepositoryBridge& sharedInstance();

    // 0, -1, -2 or -3. With a store open the key goes to the same store,
    // which answers 0 for its open database. A database whose pages do not
    // all read back (damaged after its first page) is moved aside to
    // "<path>.corrupt-<unix ms>" and a new one opened in its place.
    static int32_t openStore(const std::string& path, const std::vector<uint8_t>& key);
    // Where the last open moved a damaged database, once; then none.
    static std::optional<std::string> takeSetAsideStore();
    // Destroy the store (closing its database); nothing without one.
    static void closeStore();
    static void deleteStore();

    // The store's last error text (empty without a store) and result code (-4).
    static std::string getLastError();
    static int32_t getSqlCode();

    // ---- conversations ----                               no store:
    static int32_t storeConversation(const std::string& name, const std::string& conversation);  // -4
    // The stored text, empty when none; the code goes to errorCode.      "" , code untouched
    static std::optional<std::string> loadConversation(const std::string& name, int32_t* errorCode);
    static bool existConversation(const std::string& name);                                     // false
    static int32_t deleteConversation(const std::string& name);                                 // -4
    static std::vector<std::string> listConversations();                                        // empty

    // ---- events ----
    static int32_t insertEvent(const std::string& name, const std::string& eventID, const std::string& event);  // -4
    static int32_t updateEvent(const std::string& name, const std::string& eventID, const std::string& event);  // -4
    // Each event inserted, or updated when its id is stored, all in one
    // transaction (one commit for a burst of writes) and with no other call
    // between them. A code per event, in order; a failed commit gives each
    // event its code, as nothing was written then.                         -4 each
    struct EventWrite {
        std::string name;
        std::string eventID;
        std::string event;
    };
    static std::vector<int32_t> storeEvents(const std::vector<EventWrite>& events);
    // Highest message number of the conversation, -1 when it has none.     0
    static int32_t getHighestEventNumber(const std::string& name);
    static std::optional<std::string> loadEventWithId(const std::string& eventID, int32_t* errorCode);  // "", -4
    static bool existEvent(const std::string& name, const std::string& eventID);                        // false
    // Offset and number -1: all events, newest first. Direction -1: up to
    // number events at or below offset (-1: the newest), newest first;
    // direction 1: at or above offset, oldest first. The list is empty for
    // any code but 0, 1 and 101; lastMessageNumber gets the number of the
    // last row read (untouched when none is read).                         empty, -4, untouched
    static std::vector<std::string> loadEvents(const std::string& name, int32_t offset, int32_t number,
                                               int32_t direction, int32_t* errorCode, int32_t* lastMessageNumber);
    static int32_t deleteEvent(const std::string& name, const std::string& eventID);  // -4
    static int32_t deleteEventName(const std::string& name);                          // -4

    // ---- objects ----
    static int32_t insertObject(const std::string& name, const std::string& eventID, const std::string& objectID,
                                const std::string& object);  // -4
    static std::optional<std::string> loadObject(const std::string& name, const std::string& eventID,
                                                 const std::string& objectID, int32_t* errorCode);  // "", untouched
    static bool existObject(const std::string& name, const std::string& eventID, const std::string& objectID);  // false
    static std::vector<std::string> loadObjects(const std::string& name, const std::string& eventID,
                                                int32_t* errorCode);  // empty, untouched
    static int32_t deleteObject(const std::string& name, const std::string& eventID, const std::string& objectID);  // -4
    static int32_t deleteObjectMessage(const std::string& name, const std::string& eventID);  // -4
    static int32_t deleteObjectName(const std::string& name);                                 // -4

    // ---- attachment status ----
    static int32_t storeAttachmentStatus(const std::string& messageID, const std::string& partnerName, int32_t status);  // -4
    static int32_t deleteAttachmentStatus(const std::string& messageID, const std::string& partnerName);  // -4
    static int32_t deleteWithAttachmentStatus(int32_t status);                                            // -4
    static int32_t deleteAttachmentStatusWithName(const std::string& partnerName);                        // -4
    // The loaded status goes to status (-1 unless a row is found).          -4
    static int32_t loadAttachmentStatus(const std::string& messageID, const std::string& partnerName, int32_t* status);
    // "messageID" or "messageID:partnerName" per row.                       empty, untouched
    static std::vector<std::string> loadMessageIDsWithAttachmentStatus(int32_t status, int32_t* errorCode);

private:
    AppRepositoryBridge() = default;
};

}  // namespace dazererkit
