#pragma once
// The process-wide contact index over the four contact sources (address
// book, favourites, speed-dial keys, participants): which contacts own a
// number, a chat address, an identifier, a speed-dial key or the numbers of
// another contact; the internal-number rule; the export of contact data for
// the helper processes; the clusters diagnosis; the log-out reset.
//
// Threads: lookups run on the caller's thread (any, the working queue
// included) and never wait for the working queue; each reads a list's maps
// as one snapshot. Deliveries and the export run on the serial working
// queue "velisto.concurrent.contactQueue". Each source list is created once,
// on the thread that first needs it (reading its file and its source).
// Lookups never fail: nothing found is an empty list or none.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/ContactMappingList.h"
#include "platform/CurrentValueSubject.h"
#include "platform/DispatchQueue.h"
#include "platform/Publisher.h"
#include "platform/Result.h"

namespace framework {

class Contact;
class Kurzwahl;
class LocalContact;
class Participant;
class QVCacheManager;
class QZKeychain;
class VelistoFavorit;

// The kinds of contact; lookups take a list of kinds to ignore.
enum class ContactTypes { favorit, kurzwahl, localContact, globalContact, defaultUser, participant };

// Every kind but `except`: the ignore list of a lookup that wants one source.
std::vector<ContactTypes> allContactTypes(ContactTypes except);

enum class ContactMappingServiceError { contactNotFound };

class ContactMappingService {
public:
    using ContactPtr = std::shared_ptr<Contact>;
    using Contacts = std::vector<ContactPtr>;
    using Completion = std::function<void(std::shared_ptr<Contact> contact, std::optional<ContactMappingServiceError>)>;

    // The limit when none is stored.
    static constexpr std::int64_t kDefaultMaximumLenghtOfInternalNumbers = 2;
    static constexpr const char* kFavoritenMapFile = "favoritenMap.cache";
    static constexpr const char* kLocalContactMapFile = "localContactMap.cache";
    static constexpr const char* kKurzwahlMapFile = "kurzwahlMap.cache";
    static constexpr const char* kParticipantMapFile = "participantMap.cache";

    struct Options {
        // The application-group container; none: the lists keep no files.
        std::function<std::optional<std::filesystem::path>()> container;
        // Where earlier versions kept the index files (moved in at creation).
        std::filesystem::path cachesFolder;
        // The list disk cache; none: QVCacheManager::shared().
        QVCacheManager* cacheManager = nullptr;
        // The time stamped on rebuilt reverse maps.
        ContactSourceList::WallClock wallClock;
        // The place of a chat-name file ("imc.json", "pnxmppc.json"); none:
        // directly in the container.
        std::function<std::optional<std::filesystem::path>(const std::string& fileName)> imNameCacheURL;
        // Stores the contacts' person records for the helper processes, in
        // the order speed dial, address book, favourites, participants
        // (installed by the person records' owner; none: nothing stored).
        std::function<void(const Contacts&)> personListWriter;
    };

    // The process's index; made on first use.
    static ContactMappingService& shared();
    // The process's options: the edition's container, the caches folder,
    // and the person records written as PersonManager's list.
    static Options processOptions();

    // An index over another keychain (tests, tools).
    explicit ContactMappingService(QZKeychain& keychain);
    ContactMappingService(QZKeychain& keychain, Options options);
    // Waits for the work already queued.
    ~ContactMappingService();
    ContactMappingService(const ContactMappingService&) = delete;
    ContactMappingService& operator=(const ContactMappingService&) = delete;

    // Set once the program has started its caches and chat engine.
    bool initialized() const { return initialized_.load(); }
    void setInitialized(bool value) { initialized_.store(value); }

    // The in-memory copy; none until the limit was read or written.
    std::optional<std::int64_t> _maximumLenghtOfInternalNumbers() const;
    void set_maximumLenghtOfInternalNumbers(std::optional<std::int64_t> value);

    // The limit: the in-memory copy, else the keychain item (read once),
    // else the default. Never fails.
    std::int64_t maximumLenghtOfInternalNumbers();
    // Keeps the value in memory and saves it in the keychain; a failed save
    // is logged by the keychain and not reported here.
    void setMaximumLenghtOfInternalNumbers(std::int64_t value);
    // The limit set last, sent again on each change (on the setter's
    // thread). A number's comparable forms follow the limit: whoever keeps
    // forms made earlier (an avatar following a number's phone state) makes
    // them again.
    platform::Publisher<std::int64_t> maximumLenghtOfInternalNumbersPublisher() const {
        return limitChanges_.publisher();
    }

    // True when the text has at most the limit of user-perceived characters
    // (any characters count; the empty text is always internal).
    bool isInternal(std::string_view number);
    // With participants: some participant has exactly this text as an
    // internal number; without: isInternal().
    bool isNumberInternalExpensive(std::string_view number);

    // The source lists, created on first use.
    std::shared_ptr<ContactMappingList<VelistoFavorit>> favoritenList();
    std::shared_ptr<ContactMappingList<LocalContact>> localContactList();
    std::shared_ptr<ContactMappingList<Kurzwahl>> kurzwahlList();
    std::shared_ptr<ContactMappingList<Participant>> participantList();

    // Deliveries: stored on the working queue, then the export is requested.
    // They return at once (waitUntilIdle waits for them).
    void append(const std::vector<std::shared_ptr<VelistoFavorit>>& favorites);
    void append(const std::vector<std::shared_ptr<LocalContact>>& localContacts);
    void append(const std::vector<std::shared_ptr<Participant>>& participants);
    void append(const std::vector<std::shared_ptr<Kurzwahl>>& kurzwahlen);

    // Log-out, queued on the working queue like a delivery: empties the four
    // lists, deletes their map files, empties the list disk cache and
    // requests the export (which then writes empty chat-name files).
    // Returns at once.
    void resetForLogout();

    // Requests the export: once no request came for 5.5 s (main-queue time),
    // the working queue writes the person records and the chat-name files.
    void rewriteContactsToExtension();
    // The chat-name files "imc.json" and "pnxmppc.json" (working queue).
    void writeIMNameCaches();

    // Lookups, sources in the order address book, favourites, speed dial,
    // participants; at most one contact per source.
    Contacts contacts(std::string_view unformattedNumber, const std::vector<ContactTypes>& ignoreTypes);
    ContactPtr contact(std::string_view unformattedNumber, const std::vector<ContactTypes>& ignoreTypes);
    // Chat addresses match exactly (case-sensitive).
    Contacts contactsWithIMAdress(std::string_view imAdress, const std::vector<ContactTypes>& ignoreTypes);
    ContactPtr contactWithIMAdress(std::string_view imAdress, const std::vector<ContactTypes>& ignoreTypes);
    ContactPtr contactWithIdentifier(const std::string& identifier, const std::vector<ContactTypes>& ignoreTypes);
    // The finds for the key's number, then for its estimated full number.
    Contacts contacts(const Kurzwahl& kurzwahl, const std::vector<ContactTypes>& ignoreTypes);
    ContactPtr contact(const Kurzwahl& kurzwahl, const std::vector<ContactTypes>& ignoreTypes);
    // The contacts owning a number or chat address of the contact (numbers
    // labelled display skipped), each once, in no defined order.
    Contacts contacts(Contact* contact, const std::vector<ContactTypes>& ignoreTypes);

    // Initialized: completes at once on this thread. Else completes on the
    // main queue 1.0 s later, whatever the state then. Exactly once.
    void fetchContactAsync(const std::string& identifier, const std::vector<ContactTypes>& ignoreTypes,
                           Completion completion);

    // Diagnosis: logs the groups of contacts that share comparable forms.
    void createContactCluster();

    // Blocks until the deliveries queued and the rebuilds started so far
    // are done (tests, tools).
    void waitUntilIdle();
    // The same without waiting: once the deliveries queued so far, the
    // rebuilds they started and the work queued meanwhile are done, hands
    // `then` to `on` (the caller's queue). Returns at once and holds no
    // thread meanwhile, so pool work may use it.
    using Queue = std::function<void(std::function<void()>)>;
    void whenIdle(Queue on, std::function<void()> then);

    // The comparable forms of a number text: its comparison form, the same
    // form under the other alias prefixes, and the matching internal or
    // external number of a participant who owns it. Two texts denote the
    // same subscriber when their sets share a member. Any thread; never fails.
    static std::set<std::string> compareHandles(std::string_view handle);

private:
    template <class T>
    struct Slot {
        std::once_flag once;
        std::shared_ptr<ContactMappingList<T>> list;
        // Set once `list` is made, for readers that must not make it.
        std::atomic<bool> made{false};

        ContactSourceList* ifMade() const { return made.load(std::memory_order_acquire) ? list.get() : nullptr; }
    };

    std::optional<std::filesystem::path> mapFile(const char* name) const;
    QVCacheManager& cacheManager() const;
    void moveOldFiles();
    // The source lists created so far, in search order's sources.
    std::vector<ContactSourceList*> madeLists() const;
    // The created list of a kind, none when ignored (then not created).
    std::shared_ptr<ContactSourceList> source(ContactTypes kind, const std::vector<ContactTypes>& ignoreTypes);
    std::vector<std::shared_ptr<ContactSourceList>> searchOrder(const std::vector<ContactTypes>& ignoreTypes);
    void exportForExtensions();

    QZKeychain& keychain_;
    Options options_;
    mutable std::mutex mutex_;
    std::optional<std::int64_t> maximumLength_;
    platform::CurrentValueSubject<std::int64_t> limitChanges_{kDefaultMaximumLenghtOfInternalNumbers};
    std::atomic<bool> initialized_{false};
    platform::DispatchQueue workingQueue_;
    Slot<VelistoFavorit> favoriten_;
    Slot<LocalContact> localContacts_;
    Slot<Kurzwahl> kurzwahlen_;
    Slot<Participant> participants_;
    // Main-queue work checks that the index still lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The pending export request; an older timer that fires is stale.
    std::uint64_t rewriteGeneration_ = 0;  // main queue only
};

}  // namespace framework
