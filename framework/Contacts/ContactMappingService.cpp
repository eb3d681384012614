/*
 * Keeps the user's contacts in four lists (address book, favourites, speed dials, participants)
 * and finds contacts in them by phone number, chat address or identifier. Deliveries run on one
 * serial working queue: a list takes its new elements, its maps are rebuilt on the shared pool,
 * and an export for the helper processes is scheduled through the main queue. Lookups run on the
 * calling thread and read a list's elements and maps as one snapshot, so they don't wait for a
 * rebuild. The limit for internal numbers feeds the comparable forms in the number maps, so
 * changing it rebuilds the lists already made.
 */
#include "framework/Contacts/ContactMappingService.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "framework/L10n/UnicodeText.h"
#include "../UserDefaults/FrameworkLog.h"
#include "framework/Contacts/AdressBookConnector.h"
#include "ChatNameMerge.h"
#include "HelperCacheFile.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/LocalContact.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Intents/IntentInteractionManager.h"
#include "framework/Intents/PersonManager.h"
#include "framework/Keychain/QZKeychain.h"
#include "platform/FreedMemory.h"
#include "platform/MainQueue.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace framework {

namespace {

namespace fs = std::filesystem;

// How long fetchContactAsync waits before its one late attempt when the index is not yet
// initialized.
constexpr auto kFetchDelay = std::chrono::milliseconds(1000);
// Quiet time after the last change before an export starts; a change within it starts the wait
// again.
constexpr auto kRewriteDelay = std::chrono::milliseconds(5500);
// An export of at least this many person records hands back what it freed.
constexpr std::size_t kLargeExportRecords = 5000;

bool ignores(const std::vector<ContactTypes>& ignoreTypes, ContactTypes kind) {
    return std::find(ignoreTypes.begin(), ignoreTypes.end(), kind) != ignoreTypes.end();
}

void writeHelperFile(const std::optional<fs::path>& file,
                     const std::function<void(const contacts::HelperCacheEntry&)>& entries) {
    // Without a place to write, `entries` is not called either, so no merging work is spent on it.
    if (!file) return;
    // Written an entry at a time: a document of a company's chat addresses
    // and its text held several times the tables. Failures are dropped: the
    // next export tries again. Owner only: the names and chat addresses are
    // the user's contacts.
    (void)contacts::writeHelperCache(*file, entries);
}

}  // namespace

ContactMappingService& ContactMappingService::shared() {
    // Never destroyed: other threads may still ask while the process exits.
    static auto* instance = new ContactMappingService(QZKeychain::shared(), processOptions());
    return *instance;
}

ContactMappingService::Options ContactMappingService::processOptions() {
    Options options;
    // A function rather than a path: mapFile asks for the container at each use, and the answer
    // may be empty.
    options.container = [] { return platform::appGroupContainer(Davirazizu::config().getAppGroup()); };
    options.cachesFolder = platform::xdgCacheHome();
    // The helper processes match recipients against these person records.
    options.personListWriter = [](const Contacts& contacts) {
        PersonManager::saveList(
            [&contacts](const PersonManager::PersonSink& sink) { forEachPerson(contacts, sink); });
    };
    return options;
}

ContactMappingService::ContactMappingService(QZKeychain& keychain) : ContactMappingService(keychain, Options{}) {}

ContactMappingService::ContactMappingService(QZKeychain& keychain, Options options)
    : keychain_(keychain),
      options_(std::move(options)),
      workingQueue_("velisto.concurrent.contactQueue", platform::DispatchQueue::Kind::serial) {
    // Must come before a list is made: a list reads its map file in its constructor and would miss
    // one still lying in the old folder.
    moveOldFiles();
}

// Queued jobs and rebuild continuations hold a bare `this`, so they are drained first. Dropping
// alive_ then expires the weak pointers held by blocks still waiting on the main queue, which
// return without touching the members.
ContactMappingService::~ContactMappingService() {
    waitUntilIdle();
    alive_.reset();
}

// The value held in memory, without asking the keychain; empty until it has been loaded or set.
std::optional<std::int64_t> ContactMappingService::_maximumLenghtOfInternalNumbers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maximumLength_;
}

void ContactMappingService::set_maximumLenghtOfInternalNumbers(std::optional<std::int64_t> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    maximumLength_ = value;
}

// Loads the limit on first use. The mutex is taken inside the two accessors and not held across
// the keychain read.
std::int64_t ContactMappingService::maximumLenghtOfInternalNumbers() {
    if (auto known = _maximumLenghtOfInternalNumbers()) return *known;
    // Two threads may both get here; they read the same item.
    const std::int64_t stored = keychain_.loadItem<std::int64_t>(QZKeychainKey::maximumLenghtOfInternalNumbers)
                                    .value_or(kDefaultMaximumLenghtOfInternalNumbers);
    // The default is kept as well, so an absent item does not send later calls back to the
    // keychain.
    set_maximumLenghtOfInternalNumbers(stored);
    return stored;
}

// The order matters: the old limit is read first, then the new one is put in memory, and the
// rebuilds are queued after that, so the forms they make already follow the new limit. With
// nothing stored, the old limit is the default; setting that same value saves it but rebuilds
// nothing.
void ContactMappingService::setMaximumLenghtOfInternalNumbers(std::int64_t value) {
    const std::int64_t before = maximumLenghtOfInternalNumbers();
    set_maximumLenghtOfInternalNumbers(value);
    (void)keychain_.save(std::optional<std::int64_t>(value), QZKeychainKey::maximumLenghtOfInternalNumbers);
    // The lists' number maps hold the forms of the old limit ("202" as an
    // external number while the limit was 2): a lookup made under the new
    // one would miss every contact whose number changed sides.
    if (before != value) {
        workingQueue_.async([this] {
            // Lists not made yet are left alone; asking for them here would load their sources
            // just to rebuild them.
            for (ContactSourceList* list : madeLists()) list->rebuildMaps();
        });
    }
    // Compared with the value last sent, not with `before`, so setting the same limit twice
    // notifies subscribers once at most.
    if (limitChanges_.value() != value) limitChanges_.send(value);
}

// A number is internal when it has no more characters than the limit. With a limit of 3, "202" is
// internal and "0049" is not; an empty text is internal for a limit of zero or more.
bool ContactMappingService::isInternal(std::string_view number) {
    const std::int64_t limit = maximumLenghtOfInternalNumbers();
    // A negative limit makes no number internal. Without this exit the casts below would turn -1
    // into the largest unsigned value, and every number would pass.
    if (limit < 0) return false;
    // Every number asked of the normaliser passes here: settle the usual
    // cases without the grapheme breaker. No text has more characters than
    // bytes, and plain ASCII has one character per byte except CR LF.
    if (number.size() <= static_cast<std::uint64_t>(limit)) return true;
    if (std::all_of(number.begin(), number.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::uint64_t count = number.size();
        // CR LF counts as one character, so each pair takes one off: "12\r\n" has 4 bytes but 3
        // characters and is still internal at a limit of 3. The text is not empty here, since it
        // is longer than a limit of at least 0.
        for (std::size_t i = 0; i + 1 < number.size(); ++i) count -= (number[i] == '\r' && number[i + 1] == '\n');
        return count <= static_cast<std::uint64_t>(limit);
    }
    return unicode::characterCount(number) <= static_cast<std::uint64_t>(limit);
}

// Once participants are known, ownership decides instead of length: a short number that no
// participant has as an internal number is not internal. The length rule serves just as the
// fallback for an empty list. The scan is linear in the number of participants.
bool ContactMappingService::isNumberInternalExpensive(std::string_view number) {
    const auto participants = participantList()->elements();
    if (participants->list.empty()) return isInternal(number);
    // Asked without making each participant's number objects.
    for (const auto& element : participants->list) {
        // The cast also yields null for an empty entry, so such entries are passed over.
        const auto* participant = dynamic_cast<const Participant*>(element.get());
        if (participant && participant->hasInternalNumber(number)) return true;
    }
    return false;
}

// Meant to be handed to the lookups as their ignoreTypes:
// allContactTypes(ContactTypes::localContact) names the five other kinds, which leaves the address
// book as the one list searched.
std::vector<ContactTypes> allContactTypes(ContactTypes except) {
    std::vector<ContactTypes> kinds;
    for (ContactTypes kind : {ContactTypes::favorit, ContactTypes::kurzwahl, ContactTypes::localContact,
                              ContactTypes::globalContact, ContactTypes::defaultUser, ContactTypes::participant}) {
        if (kind != except) kinds.push_back(kind);
    }
    return kinds;
}

// Lists and files

std::optional<fs::path> ContactMappingService::mapFile(const char* name) const {
    // Either a missing function or a missing container gives no path. A ContactSourceList without
    // a path keeps its maps in memory and reads, writes and deletes no file.
    const auto container = options_.container ? options_.container() : std::nullopt;
    if (!container) return std::nullopt;
    return *container / name;
}

QVCacheManager& ContactMappingService::cacheManager() const {
    return options_.cacheManager != nullptr ? *options_.cacheManager : QVCacheManager::shared();
}

void ContactMappingService::moveOldFiles() {
    if (options_.cachesFolder.empty()) return;
    for (const char* name : {kFavoritenMapFile, kLocalContactMapFile, kKurzwahlMapFile, kParticipantMapFile}) {
        const auto target = mapFile(name);
        if (!target) continue;
        const fs::path old = options_.cachesFolder / name;
        // Errors are ignored on purpose of going on: if the rename fails, for instance because the
        // folders lie on different file systems, the old file stays and the list gets its maps
        // from its next rebuild.
        std::error_code ignored;
        // A file already in the container wins; the old one then stays.
        if (fs::exists(old, ignored) && !fs::exists(*target, ignored)) fs::rename(old, *target, ignored);
    }
}

std::shared_ptr<ContactMappingList<VelistoFavorit>> ContactMappingService::favoritenList() {
    // The list is made by the first caller, and others arriving meanwhile wait until its cached
    // contacts are loaded. The loading function must not ask for this same list, as call_once
    // would then wait for itself.
    std::call_once(favoriten_.once, [this] {
        favoriten_.list = ContactMappingList<VelistoFavorit>::make(
            mapFile(kFavoritenMapFile), [this] { return cacheManager().lastCachedFavoriten(); }, options_.wallClock);
        // Set after the pointer is stored, with release order, so a thread that sees the flag with
        // an acquire load also sees the finished list without entering call_once. This is what
        // lets madeLists look without making anything.
        favoriten_.made.store(true, std::memory_order_release);
    });
    return favoriten_.list;
}

std::shared_ptr<ContactMappingList<LocalContact>> ContactMappingService::localContactList() {
    std::call_once(localContacts_.once, [this] {
        // Unlike the other three lists, this one starts from the address book itself and not from
        // the cache manager.
        localContacts_.list = ContactMappingList<LocalContact>::make(
            mapFile(kLocalContactMapFile), [] { return AdressBookConnector::loadLocalContactsIgnoringAuthorization(); },
            options_.wallClock);
        localContacts_.made.store(true, std::memory_order_release);
    });
    return localContacts_.list;
}

std::shared_ptr<ContactMappingList<Kurzwahl>> ContactMappingService::kurzwahlList() {
    std::call_once(kurzwahlen_.once, [this] {
        kurzwahlen_.list = ContactMappingList<Kurzwahl>::make(
            mapFile(kKurzwahlMapFile),
            [this]() -> std::optional<std::vector<Kurzwahl::Ptr>> {
                auto cached = cacheManager().getCache<Kurzwahl>("kurzwahlArray");
                // No cached speed dials is not an error: the list then starts with no elements,
                // while its maps may still come from its own file.
                if (!cached) return std::nullopt;
                return std::move(cached).value().content;
            },
            options_.wallClock);
        kurzwahlen_.made.store(true, std::memory_order_release);
    });
    return kurzwahlen_.list;
}

std::shared_ptr<ContactMappingList<Participant>> ContactMappingService::participantList() {
    std::call_once(participants_.once, [this] {
        participants_.list = ContactMappingList<Participant>::make(
            mapFile(kParticipantMapFile), [this] { return cacheManager().lastCachedParticipants(); }, options_.wallClock);
        participants_.made.store(true, std::memory_order_release);
    });
    return participants_.list;
}

// Null has two meanings here: the kind is ignored, or it has no list of its own. Asking for a kind
// makes its list if it was not made before.
std::shared_ptr<ContactSourceList> ContactMappingService::source(ContactTypes kind,
                                                                 const std::vector<ContactTypes>& ignoreTypes) {
    if (ignores(ignoreTypes, kind)) return nullptr;
    switch (kind) {
        case ContactTypes::localContact: return localContactList();
        case ContactTypes::favorit: return favoritenList();
        case ContactTypes::kurzwahl: return kurzwahlList();
        case ContactTypes::participant: return participantList();
        // These two kinds have no list in this index, so a search skips them whether or not they
        // are ignored.
        case ContactTypes::globalContact:
        case ContactTypes::defaultUser: return nullptr;
    }
    return nullptr;
}

// The order is the precedence of the lookups: contact() and its siblings take the first hit, so an
// address book entry hides a participant with the same number. The chat-name export reaches the
// same precedence by going the other way round and letting later sources win.
std::vector<std::shared_ptr<ContactSourceList>> ContactMappingService::searchOrder(
    const std::vector<ContactTypes>& ignoreTypes) {
    std::vector<std::shared_ptr<ContactSourceList>> lists;
    for (ContactTypes kind :
         {ContactTypes::localContact, ContactTypes::favorit, ContactTypes::kurzwahl, ContactTypes::participant}) {
        if (auto list = source(kind, ignoreTypes)) lists.push_back(std::move(list));
    }
    return lists;
}

// Deliveries

void ContactMappingService::append(const std::vector<std::shared_ptr<VelistoFavorit>>& favorites) {
    // The vector is captured by value because the job runs after the caller has returned. The list
    // is updated before the export is scheduled, so the export finds the new elements.
    workingQueue_.async([this, favorites] {
        favoritenList()->update(favorites);
        rewriteContactsToExtension();
    });
}

void ContactMappingService::append(const std::vector<std::shared_ptr<LocalContact>>& localContacts) {
    workingQueue_.async([this, localContacts] {
        localContactList()->update(localContacts);
        rewriteContactsToExtension();
    });
}

void ContactMappingService::append(const std::vector<std::shared_ptr<Participant>>& participants) {
    workingQueue_.async([this, participants] {
        participantList()->update(participants);
        rewriteContactsToExtension();
    });
}

void ContactMappingService::append(const std::vector<std::shared_ptr<Kurzwahl>>& kurzwahlen) {
    // Queued like the other deliveries: the caller may be a job on the
    // shared pool, which must not wait for the working queue's turn.
    workingQueue_.async([this, kurzwahlen] {
        kurzwahlList()->update(kurzwahlen);
        rewriteContactsToExtension();
    });
}

void ContactMappingService::resetForLogout() {
    // Queued: everything delivered later (a new login's lists) is stored
    // after the reset, on the same serial queue.
    workingQueue_.async([this] {
        // The result is used unchecked: these four kinds have a list, and nothing is ignored. Each
        // reset also raises the list's generation, so a rebuild still running for the old elements
        // throws its maps away instead of publishing them.
        for (ContactTypes kind :
             {ContactTypes::localContact, ContactTypes::favorit, ContactTypes::kurzwahl, ContactTypes::participant}) {
            // A list not made yet is made now, from sources about to be
            // emptied; its reset then deletes the file it read.
            source(kind, {})->reset();
        }
        cacheManager().invalidateCache();
        // The lists are empty now, so this export replaces the helper files' names with nothing,
        // unless a new login's delivery arrives first and its contacts are exported instead.
        rewriteContactsToExtension();
    });
}

// The first sync lets queued deliveries run, since they are what starts rebuilds; then the
// rebuilds are awaited; the second sync covers jobs that rebuild continuations queued, such as the
// hand-over of whenIdle. An export still waiting out its delay is not awaited. Must not be called
// from the working queue, which would wait for itself.
void ContactMappingService::waitUntilIdle() {
    workingQueue_.sync([] {});
    for (ContactSourceList* list : madeLists()) list->waitForRebuilds();
    workingQueue_.sync([] {});
}

// The counterpart of waitUntilIdle that blocks nobody: `then` is passed to `on` once the rebuilds
// pending at this job's turn are done.
void ContactMappingService::whenIdle(Queue on, std::function<void()> then) {
    workingQueue_.async([this, on = std::move(on), then = std::move(then)]() mutable {
        const auto lists = madeLists();
        // One count per list and one for this job: the last to finish queues
        // the hand-over behind the work queued meanwhile.
        auto remaining = std::make_shared<std::atomic<std::size_t>>(lists.size() + 1);
        // Copies of `finish` share one counter. With two lists made it starts at 3; the lists and
        // this job take it down, and the call that finds 1 does the hand-over. With no list made
        // it starts at 1, and the job's own call is the last.
        auto finish = [this, remaining, on = std::move(on), then = std::move(then)] {
            if (remaining->fetch_sub(1) != 1) return;
            workingQueue_.async([on, then] { on(then); });
        };
        // An idle list calls `finish` at once, inside this loop. The job's own count keeps the
        // counter above zero until the remaining lists have been asked too.
        for (ContactSourceList* list : lists) list->whenRebuildsDone(finish);
        finish();
    });
}

// Returns bare pointers, which stay valid as long as the service: a list is made once and its slot
// goes on holding it.
std::vector<ContactSourceList*> ContactMappingService::madeLists() const {
    std::vector<ContactSourceList*> made;
    for (ContactSourceList* list : {favoriten_.ifMade(), localContacts_.ifMade(), kurzwahlen_.ifMade(),
                                    participants_.ifMade()}) {
        if (list != nullptr) made.push_back(list);
    }
    return made;
}

// Export for the helper processes

void ContactMappingService::rewriteContactsToExtension() {
    // Bundles changes into one export. The generation is read and raised on the main queue alone
    // and so needs no lock. With changes at 0 s and 3 s, the timer at 5.5 s finds generation 2
    // instead of its own 1 and gives up; the one at 8.5 s exports.
    std::weak_ptr<int> alive = alive_;
    platform::MainQueue::async([this, alive] {
        if (alive.expired()) return;
        const std::uint64_t generation = ++rewriteGeneration_;
        platform::MainQueue::asyncAfter(kRewriteDelay, [this, alive, generation] {
            if (alive.expired() || generation != rewriteGeneration_) return;
            // Back on the working queue the export takes its turn with the deliveries, so no list
            // is updated by one halfway through, and the main queue is not held up by file
            // writing.
            workingQueue_.async([this] { exportForExtensions(); });
        });
    });
}

// Runs on the working queue. Asking for the four lists makes those still missing, so even the
// first export covers all sources.
void ContactMappingService::exportForExtensions() {
    Contacts contacts;
    std::size_t records = 0;
    for (const auto& list : std::initializer_list<std::shared_ptr<ContactSourceList>>{
             kurzwahlList(), localContactList(), favoritenList(), participantList()}) {
        for (const auto& element : list->elements()->list) {
            // One person record per phone number.
            records += element->phoneNumbers().size();
            contacts.push_back(element);
        }
    }
    detail::frameworkLog().info([&] { return "Will Write cache with " + std::to_string(records); });
    if (options_.personListWriter) options_.personListWriter(contacts);
    writeIMNameCaches();
    // The person list and the chat-name maps of a company's colleagues are
    // freed here, after the lists' own rebuilds handed back what theirs
    // freed: without this the process stays resident at the export's size.
    if (records >= kLargeExportRecords) platform::returnMemoryFreedByALargeLoad();
}

void ContactMappingService::writeIMNameCaches() {
    // Later sources win: address book over favourites over speed dial over
    // participants.
    const std::vector<std::shared_ptr<ContactSourceList>> order{participantList(), kurzwahlList(), favoritenList(),
                                                                localContactList()};
    // The states stay held until the files are written: the merge keeps
    // each address as a view into its source's map.
    std::vector<ContactSourceList::State> states;
    std::size_t expectedNames = 0, expectedForms = 0;
    for (const auto& list : order) {
        // Elements and maps are copied out under one lock, and holding the copies keeps both alive
        // even if a delivery replaces them in the list.
        states.push_back(list->state());
        // An address found in two sources is counted twice, so the sums may exceed what remains
        // after merging.
        expectedNames += states.back().persistantValues->imCache.size();
        expectedForms += states.back().persistantValues->numberCache.size();
    }
    contacts::ChatNameMerge merge(expectedNames, expectedForms);
    for (const auto& state : states) {
        state.persistantValues->imCache.forEach([&](std::string_view address, std::string_view identifier) {
            // Between a delivery and the end of its rebuild the maps are older than the elements.
            // An identifier may then belong to no contact any more, and its address is left out.
            const auto found = state.elements->contact(identifier);
            if (!found) return;
            // The list's number index holds the contact's forms: the merge
            // keeps views of them in place of copies.
            merge.add(address, found->displayName(), found->allCompareHandles(),
                      &state.persistantValues->numberCache);
        });
    }
    // A place given in the options goes before the container, and it may also be empty, in which
    // case that file is not written.
    auto place = [this](const std::string& name) -> std::optional<fs::path> {
        if (options_.imNameCacheURL) return options_.imNameCacheURL(name);
        return mapFile(name.c_str());
    };
    // The forms first: they name their addresses by the names' places,
    // which writing the names sorts.
    writeHelperFile(place("pnxmppc.json"), [&](const contacts::HelperCacheEntry& each) { merge.forEachForm(each); });
    writeHelperFile(place("imc.json"), [&](const contacts::HelperCacheEntry& each) { merge.forEachName(each); });
}

// Lookups

ContactMappingService::Contacts ContactMappingService::contacts(std::string_view unformattedNumber,
                                                               const std::vector<ContactTypes>& ignoreTypes) {
    // Yields at most one contact per list, in search order, so four at most. The number is brought
    // into its comparison form once and then looked up as an exact key in each number map.
    if (unformattedNumber.empty()) return {};
    const auto lists = searchOrder(ignoreTypes);
    if (lists.empty()) return {};
    const std::string key = ContactEnvironment::current()->numberFormatter().comparisonForm(unformattedNumber);
    Contacts found;
    for (const auto& list : lists) {
        // One snapshot serves both steps, so the identifier and the element come from the same
        // moment; two separate calls could straddle a delivery.
        const auto state = list->state();
        const auto id = state.persistantValues->numberCache.find(key);
        if (!id) continue;
        // An identifier from maps not yet rebuilt may have no element left; that list then adds
        // nothing.
        if (auto element = state.elements->contact(*id)) found.push_back(std::move(element));
    }
    return found;
}

ContactMappingService::ContactPtr ContactMappingService::contact(std::string_view unformattedNumber,
                                                                const std::vector<ContactTypes>& ignoreTypes) {
    auto found = contacts(unformattedNumber, ignoreTypes);
    return found.empty() ? nullptr : found.front();
}

// Works like the search by number, but the address is compared exactly as given, without any
// normalising.
ContactMappingService::Contacts ContactMappingService::contactsWithIMAdress(
    std::string_view imAdress, const std::vector<ContactTypes>& ignoreTypes) {
    if (imAdress.empty()) return {};
    const std::string key(imAdress);
    Contacts found;
    for (const auto& list : searchOrder(ignoreTypes)) {
        const auto state = list->state();
        const auto id = state.persistantValues->imCache.find(key);
        if (!id) continue;
        if (auto element = state.elements->contact(*id)) found.push_back(std::move(element));
    }
    return found;
}

ContactMappingService::ContactPtr ContactMappingService::contactWithIMAdress(
    std::string_view imAdress, const std::vector<ContactTypes>& ignoreTypes) {
    auto found = contactsWithIMAdress(imAdress, ignoreTypes);
    return found.empty() ? nullptr : found.front();
}

// Looks through the elements directly instead of the number and chat maps, so a contact just
// delivered is found before its rebuild is done. If two lists hold the identifier, the earlier one
// in search order answers.
ContactMappingService::ContactPtr ContactMappingService::contactWithIdentifier(
    const std::string& identifier, const std::vector<ContactTypes>& ignoreTypes) {
    for (const auto& list : searchOrder(ignoreTypes)) {
        if (auto element = list->element(identifier)) return element;
    }
    return nullptr;
}

ContactMappingService::Contacts ContactMappingService::contacts(const Kurzwahl& kurzwahl,
                                                               const std::vector<ContactTypes>& ignoreTypes) {
    // Matches for the dialled number come before those for the estimated full number. A contact
    // found by both appears twice; nothing is merged here.
    Contacts found = contacts(kurzwahl.number(), ignoreTypes);
    if (const auto full = kurzwahl.estimatedFullNumber()) {
        for (auto& more : contacts(*full, ignoreTypes)) found.push_back(std::move(more));
    }
    return found;
}

ContactMappingService::ContactPtr ContactMappingService::contact(const Kurzwahl& kurzwahl,
                                                                const std::vector<ContactTypes>& ignoreTypes) {
    auto found = contacts(kurzwahl, ignoreTypes);
    return found.empty() ? nullptr : found.front();
}

// Collects the owners of the contact's numbers and chat addresses from the lists, one entry per
// identifier. If both of its numbers belong to "a" and one of them also to "b", the result has two
// entries, not three.
ContactMappingService::Contacts ContactMappingService::contacts(Contact* contact,
                                                               const std::vector<ContactTypes>& ignoreTypes) {
    if (contact == nullptr) return {};
    std::unordered_map<std::string, ContactPtr> byIdentifier;
    for (const auto& number : contact->phoneNumbers()) {
        // Numbers kept for display are not searched for, although the lists' maps do contain them.
        if (!number || number->label.isSimple(RawLabel::display)) continue;
        const Contacts found = number->type == ContactHandleType::imAdress
                                   ? contactsWithIMAdress(number->handle, ignoreTypes)
                                   : contacts(number->handle, ignoreTypes);
        // A later match with the same identifier replaces the earlier object.
        for (const auto& owner : found) byIdentifier.insert_or_assign(owner->uniqueIdentifier(), owner);
    }
    Contacts result;
    result.reserve(byIdentifier.size());
    // The hash map gives no particular order, so here the first entry does not mean the best
    // match, unlike in the other lookups.
    for (auto& [identifier, owner] : byIdentifier) result.push_back(std::move(owner));
    return result;
}

void ContactMappingService::fetchContactAsync(const std::string& identifier, const std::vector<ContactTypes>& ignoreTypes,
                                              Completion completion) {
    // Captures copies, because the answer may run after the caller's arguments are gone.
    auto answer = [this, identifier, ignoreTypes, completion] {
        auto found = contactWithIdentifier(identifier, ignoreTypes);
        if (found) {
            completion(std::move(found), std::nullopt);
        } else {
            completion(nullptr, ContactMappingServiceError::contactNotFound);
        }
    };
    // When initialized, the completion runs on the calling thread before this method returns;
    // otherwise it runs later on the main queue. Callers must cope with both.
    if (initialized()) {
        answer();
        return;
    }
    std::weak_ptr<int> alive = alive_;
    platform::MainQueue::asyncAfter(kFetchDelay, [alive, answer, completion] {
        // An index gone meanwhile finds nothing; the caller still hears once.
        if (alive.expired()) {
            completion(nullptr, ContactMappingServiceError::contactNotFound);
            return;
        }
        // One late attempt: whether the index is initialized by now is not asked again, and a
        // contact still missing is reported as not found.
        answer();
    });
}

}  // namespace framework
