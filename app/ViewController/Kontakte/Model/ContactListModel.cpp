/*
 * Two sources, the address book and the favourites, answer independently, and each answer replaces
 * its own list and rebuilds everything derived from both: the sections, the combined list and the
 * shown result. A search filters prepared lower-case texts locally first, then asks the server and
 * appends the hits that are new. Two counters keep late work out: pendingSearch_ stops a delayed
 * search that was overtaken, and resultGeneration_ stops a server answer whose result has been
 * replaced. Callbacks hold the model weakly and hop to the main queue, so the state needs no lock.
 */
#include "app/ViewController/Kontakte/Model/ContactListModel.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/DefaultUser.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/ViewController/Kontakte/Model/ContactTextMatching.h"
#include "framework/Contacts/AdressBookConnector.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/Participant.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// The contacts in the order of their keys (keys[i] is the key of
// contacts[i]), equal keys in input order. The keys are made once per
// rebuild by the caller, and the sort moves indices, not the keys.
ContactListModel::Contacts inKeyOrder(const ContactListModel::Contacts& contacts,
                                      const std::vector<std::string>& keys, std::vector<std::uint32_t> order) {
    // Strings compare by unsigned bytes, which for UTF-8 is code-point order: "Zoe" comes before
    // "adam", and "Ä" after "z". The order passed in may name just some of the contacts, as
    // buildSections does for one section.
    std::stable_sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    ContactListModel::Contacts sorted;
    sorted.reserve(order.size());
    for (const auto at : order) sorted.push_back(contacts[at]);
    return sorted;
}

std::vector<std::uint32_t> inputOrder(std::size_t size) {
    std::vector<std::uint32_t> order(size);
    for (std::size_t i = 0; i < size; ++i) order[i] = static_cast<std::uint32_t>(i);
    return order;
}

std::vector<std::string> sortStringsOf(const ContactListModel::Contacts& contacts) {
    std::vector<std::string> sortStrings;
    sortStrings.reserve(contacts.size());
    for (const auto& contact : contacts) sortStrings.push_back(contact->sortString());
    return sortStrings;
}

std::vector<std::string> lowercasedKeys(const std::vector<std::string>& sortStrings) {
    std::vector<std::string> keys;
    keys.reserve(sortStrings.size());
    for (const auto& sort : sortStrings) keys.push_back(contactsearch::lowercased(sort));
    return keys;
}

qvlogging::Logger& listLog() { return *qvlogging::LoggerProvider::shared(); }

// The first user-perceived character of a UTF-8 text: its first code
// point with the combining marks that follow it.
icu::UnicodeString firstCharacter(const std::string& text) {
    icu::UnicodeString out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Looking at 64 bytes bounds the work on a text with a long run of marks. If the cut falls
    // inside a code point, U8_NEXT yields a negative value, which becomes U+FFFD below; that is
    // not a mark, so the loop ends there.
    const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 64));
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        const std::int32_t before = at;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) c = 0xFFFD;
        const bool mark = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
        // The first code point is taken even if it is a mark itself. For "A", U+0308, "b" the loop
        // appends two code points and stops at "b".
        if (before > 0 && !mark) break;
        out.append(c);
    }
    return out;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<ContactListTypeFilter> contactListTypeFilter(long long rawValue) {
    switch (rawValue) {
        case 0: return ContactListTypeFilter::alle;
        case 1: return ContactListTypeFilter::lokal;
        case 2: return ContactListTypeFilter::server;
        default: return std::nullopt;
    }
}

ContactListServices ContactListServices::program() {
    ContactListServices services = with(nullptr);
    return services;
}

ContactListServices ContactListServices::with(std::shared_ptr<QVServiceManager> manager) {
    // Without a given service object, the shared one at each use.
    auto service = [manager] { return manager ? manager : QVServiceManager::sharedInstance(); };
    ContactListServices s;
    s.loadAddressBook = [](bool mayAsk, std::function<void(LocalContacts, bool)> completion) {
        framework::AdressBookConnector::loadLocalAdressBookWithCompletion(mayAsk, std::move(completion));
    };
    s.appendLocalContacts = [service](const std::vector<framework::LocalContact::Ptr>& contacts) {
        if (auto m = service()) m->contactIndex().append(contacts);
    };
    s.loadFavoriten = [service](bool force, std::function<void(ListLoadResult<framework::VelistoFavorit>)> done) {
        if (auto m = service()) return m->contacts().loadFavoriten(force, std::move(done));
        // Without a service object the completion still runs, at once and on the caller's thread,
        // so the model handles it like any failed load.
        done(framework::QVServiceManagerError::noUserData());
    };
    s.searchFavoriten = [service](const std::string& query, std::function<void(ServiceContacts::FavoritenResult)> done) {
        if (auto m = service()) return m->contacts().searchFavoritenOnServer(query, std::move(done));
        done(framework::QVServiceManagerError::noUserData());
    };
    s.hasValidCredentials = [service] {
        auto m = service();
        return m && m->hasValidCredentials();
    };
    s.reloadParticipants = [service] {
        if (auto m = service()) m->loadParticipants(true, [](auto&&) {});
    };
    s.mayAskForAddressBook = [] {
        const auto until = framework::SharedDefaults::shared().ignoreContactsPermissionUntil.wrappedValue();
        // Asking is allowed once the stored date lies in the past; a date equal to now still holds
        // it back.
        return until.timeIntervalSinceReferenceDate < framework::Date::now().timeIntervalSinceReferenceDate;
    };
    return s;
}

const std::vector<std::string>& ContactListModel::allSections() {
    static const std::vector<std::string> sections = [] {
        // The position in this list matters: the glyph is 0, "A" is 1, "Z" is 26 and "#" is 27.
        // sectionForIndexTitle starts its search at such a position.
        std::vector<std::string> list{kSearchIndexTitle};
        for (char letter = 'A'; letter <= 'Z'; ++letter) list.emplace_back(1, letter);
        list.emplace_back("#");
        return list;
    }();
    return sections;
}

std::shared_ptr<ContactListModel> ContactListModel::make(ContactListServices services) {
    // The constructor is private, which rules out std::make_shared here. Shared ownership is
    // required: weak_from_this on an object not owned by a shared_ptr gives an empty pointer, and
    // the queued callbacks would then do nothing.
    return std::shared_ptr<ContactListModel>(new ContactListModel(std::move(services)));
}

ContactListModel::ContactListModel(ContactListServices services) : services_(std::move(services)) {}

void ContactListModel::askForReload() {
    std::weak_ptr<ContactListModel> weak = weak_from_this();
    // Queued even when already on the main queue, so reloadTable does not run inside the call that
    // asked for it.
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock(); self && self->reloadTable) self->reloadTable();
    });
}

// --- loading -------------------------------------------------------------------

void ContactListModel::loadContacts(bool force) {
    // With hits on screen neither source is asked, not even for a forced load. A search without
    // hits does load, since new contacts may match it.
    if (isSearching() && !filteredContacts().empty()) {
        // A search in progress keeps its result.
        askForReload();
        return;
    }
    std::weak_ptr<ContactListModel> weak = weak_from_this();
    const bool mayAsk = services_.mayAskForAddressBook && services_.mayAskForAddressBook();
    services_.loadAddressBook(mayAsk, [weak](ContactListServices::LocalContacts contacts, bool granted) {
        platform::MainQueue::async([weak, contacts = std::move(contacts), granted] {
            auto self = weak.lock();
            if (!self) return;
            // The flag starts as false, so a first answer without access changes nothing and is
            // not announced; a first answer with access is.
            const bool changed = self->localContactsAuthorized_ != granted;
            self->localContactsAuthorized_ = granted;
            if (changed && self->typeFilterVisibilityChanged) self->typeFilterVisibilityChanged(granted);
            std::optional<Contacts> loaded;
            if (granted && contacts) {
                if (self->services_.appendLocalContacts) self->services_.appendLocalContacts(*contacts);
                loaded = Contacts(contacts->begin(), contacts->end());
            }
            // Without access, or without a list, this becomes empty and the local contacts of an
            // earlier load disappear with the rebuild.
            self->localKontakte_ = std::move(loaded);
            self->rebuildContactList();
            // The address book may answer after the favourites: its contacts
            // are shown now, not at some later reload.
            if (self->reloadTable) self->reloadTable();
        });
    });
    services_.loadFavoriten(force, [weak](ListLoadResult<framework::VelistoFavorit> result) {
        platform::MainQueue::async([weak, result = std::move(result)] {
            auto self = weak.lock();
            if (!self) return;
            std::optional<Contacts> loaded;
            if (result) {
                self->lastRefreshDate_ = result.value().creatingDate;
                loaded = Contacts(result.value().content.begin(), result.value().content.end());
            }
            // A failed load empties the server contacts too, while lastRefreshDate_ keeps the date
            // of the last successful one.
            self->serverKontakte_ = std::move(loaded);
            self->rebuildContactList();
            if (self->reloadTable) self->reloadTable();
        });
    });
}

void ContactListModel::refreshAll() {
    // While a search shows hits this amounts to a redraw, yet the participants below are still
    // reloaded.
    loadContacts(true);
    if (services_.hasValidCredentials && services_.hasValidCredentials() && services_.reloadParticipants)
        services_.reloadParticipants();
}

void ContactListModel::rebuildContactList() {
    Contacts combined;
    const bool withLocal = currentContactType_ != ContactListTypeFilter::server;
    const bool withServer = currentContactType_ != ContactListTypeFilter::lokal;
    // Local contacts go in first. The later sorts are stable, so a local contact stands before a
    // phone-book contact with an equal key.
    if (withLocal && localKontakte_) combined.insert(combined.end(), localKontakte_->begin(), localKontakte_->end());
    if (withServer && serverKontakte_) combined.insert(combined.end(), serverKontakte_->begin(), serverKontakte_->end());
    // Each contact's sort string once per rebuild: the sections, their
    // order and the sorted list all read it, and some contacts make it anew
    // on every call.
    std::vector<std::string> sortStrings = sortStringsOf(combined);
    // Has to run before combined and sortStrings are moved from below.
    buildSections(combined, sortStrings);
    // The cached search texts belong to the old list. They must be gone before entriesOfAll is
    // called below, or the search would run over the old contacts.
    alleEntries_.reset();
    if (isSearching()) {
        // The sources changed under a search: the search result stays a
        // search result, not the whole list.
        alleKontakte_ = std::move(combined);
        // entriesOfAll reads alleKontakte_, so the new list has to be stored first.
        replaceFilteredContacts(filterEntries(*entriesOfAll(), currentContactType_, searchQuery()));
    } else {
        // This call also clears unsortedSortStrings_, so the new strings are set after it. In the
        // other order they would be lost, and filteredContacts would return an empty list.
        replaceFilteredContacts({});
        unsortedSortStrings_ = std::move(sortStrings);
        alleKontakte_ = std::move(combined);
    }
}

const std::shared_ptr<const ContactListModel::SearchEntries>& ContactListModel::entriesOfAll() {
    // A delayed search keeps its own shared_ptr to these entries, so resetting this member in a
    // rebuild does not free them while that search waits.
    if (!alleEntries_)
        alleEntries_ = std::make_shared<const SearchEntries>(alleKontakte_ ? searchEntries(*alleKontakte_) : SearchEntries{});
    return alleEntries_;
}

void ContactListModel::buildSections(const Contacts& combined, const std::vector<std::string>& sortStrings) {
    std::map<std::string, std::vector<std::uint32_t>> members;
    for (std::size_t i = 0; i < combined.size(); ++i) {
        auto key = sectionKey(sortStrings[i]);
        // A contact with an empty sort string gets no section, but it stays in alleKontakte_ and
        // so in the sorted list and the search.
        if (key.empty()) continue;
        members[std::move(key)].push_back(static_cast<std::uint32_t>(i));
    }
    std::map<std::string, Contacts> grouped;
    std::vector<std::string> keys;
    keys.reserve(members.size());
    for (auto& [key, order] : members) {
        keys.push_back(key);
        // The map is walked in ascending key order, so the end is the right hint for each
        // insertion. Inside a section the unchanged sort strings decide, upper case before lower:
        // "AZ" stands before "Aa", whereas filteredContacts, which compares lower-cased keys, puts
        // "Aa" first.
        grouped.emplace_hint(grouped.end(), key, inKeyOrder(combined, sortStrings, std::move(order)));
    }
    // std::map orders by code point already; "#" goes last.
    if (auto hash = std::find(keys.begin(), keys.end(), "#"); hash != keys.end()) {
        keys.erase(hash);
        keys.emplace_back("#");
    }
    // sections_ holds the display order and this map the contents. Both are replaced together,
    // because contactAt uses a name from the one to look up the other.
    kontakteGruppiert_ = std::move(grouped);
    sections_ = std::move(keys);
}

// --- search --------------------------------------------------------------------

void ContactListModel::setSearchText(std::optional<std::string> text) { searchText_ = std::move(text); }

void ContactListModel::setSearchActive(bool active) { searchActive_ = active; }

std::string ContactListModel::searchQuery() const {
    return contactsearch::normalisedQuery(searchText_.value_or(std::string()));
}

void ContactListModel::scheduleSearch() {
    const std::string query = searchQuery();
    // Raised before the length check, so shortening the text from "me" to "m" also cancels the
    // search still waiting for "me".
    const auto ticket = ++pendingSearch_;
    if (contactsearch::characterCount(query) < kMinimumSearchLength) return;
    std::weak_ptr<ContactListModel> weak = weak_from_this();
    // Query and entries are fixed now, while the type filter is read when the search runs.
    platform::MainQueue::asyncAfter(kSearchDelay, [weak, ticket, entries = entriesOfAll(), query] {
        if (auto self = weak.lock()) self->runSearch(ticket, entries, query);
    });
}

void ContactListModel::runSearch(std::uint64_t ticket, const std::shared_ptr<const SearchEntries>& entries,
                                 const std::string& query) {
    // Typing "me" at 0 ms takes ticket 1 and "mey" at 100 ms ticket 2. At 250 ms ticket 1 no
    // longer matches and returns; at 350 ms ticket 2 runs.
    if (ticket != pendingSearch_) return;
    // The local result comes first because storing it raises resultGeneration_, and
    // performRemoteSearch remembers the value it finds. The other way round, the server's answer
    // would be dropped as outdated.
    replaceFilteredContacts(entries->empty() ? Contacts{} : filterEntries(*entries, currentContactType_, query));
    performRemoteSearch(currentContactType_, query);
}

void ContactListModel::applySearchNow() {
    // Empty until the first rebuild, so before that there is nothing to search or redraw.
    if (!alleKontakte_) return;
    if (!isSearching()) {
        askForReload();
        return;
    }
    ++pendingSearch_;  // a typed search still waiting is overtaken
    const std::string query = searchQuery();
    const auto& entries = entriesOfAll();
    // kMinimumSearchLength is not applied on this path: a single character is searched here,
    // locally and on the server.
    replaceFilteredContacts(entries->empty() ? Contacts{} : filterEntries(*entries, currentContactType_, query));
    performRemoteSearch(currentContactType_, query);
}

void ContactListModel::setTypeFilter(int index) {
    auto filter = contactListTypeFilter(index);
    if (!filter) return;
    currentContactType_ = *filter;
    framework::SharedDefaults::shared().currentTabInContacts.setWrappedValue(index);
    // The rebuild itself does not redraw. It makes sure alleKontakte_ is set, so applySearchNow
    // gets past its first check and goes on to a redraw or a server search.
    rebuildContactList();
    applySearchNow();
}

void ContactListModel::restoreTypeFilter() {
    // Changes the filter alone, with no rebuild or redraw, so the choice shows with the next
    // rebuild, such as the one after loading.
    if (auto filter = contactListTypeFilter(framework::SharedDefaults::shared().currentTabInContacts.wrappedValue()))
        currentContactType_ = *filter;
}

void ContactListModel::performRemoteSearch(ContactListTypeFilter category, const std::string& query) {
    // The server holds no local contacts, so the local result is complete and just needs drawing.
    // For the other filters the redraw comes with the server's answer, a failed one included.
    if (category == ContactListTypeFilter::lokal) {
        askForReload();
        return;
    }
    listLog().info("Remote Contacts Search launched");
    std::weak_ptr<ContactListModel> weak = weak_from_this();
    // Copied now and compared when the answer arrives: asked at generation 5, an answer that finds
    // 6 is dropped.
    const auto generation = resultGeneration_;
    services_.searchFavoriten(query, [weak, generation](ServiceContacts::FavoritenResult result) {
        platform::MainQueue::async([weak, generation, result = std::move(result)] {
            auto self = weak.lock();
            if (!self) return;
            if (generation != self->resultGeneration_) {
                // Asked for a result no longer shown: its hits would join
                // another query's.
                listLog().info("Dropped Remote Search result of an earlier query");
                return;
            }
            if (result) {
                self->mergeRemoteHits(result.value());
                listLog().info("Remote Search found: " + std::to_string(result.value().size()) + " Contacts");
                listLog().info("Reloaded Remote Serach");
            } else {
                // The error's kind only: its text may quote the server.
                listLog().error(std::string("Remote Search failed with error:  ") + toString(result.error().kind()));
                listLog().error(std::string("Failed Loading Remote Search Contacts: ") +
                                toString(result.error().kind()));
            }
            if (self->reloadTable) self->reloadTable();
        });
    });
}

void ContactListModel::replaceFilteredContacts(Contacts contacts) {
    filteredContacts_ = std::move(contacts);
    // Sort strings still waiting would make the next filteredContacts call overwrite the result
    // just stored with the full list.
    unsortedSortStrings_.reset();
    ++resultGeneration_;
}

const ContactListModel::Contacts& ContactListModel::filteredContacts() const {
    if (unsortedSortStrings_) {
        const Contacts none;
        const Contacts& all = alleKontakte_ ? *alleKontakte_ : none;
        // The first read after a rebuild pays for the sort, later reads return the stored list.
        // The strings match alleKontakte_ index by index, so the two must be set together. The
        // generation stays as it is, since sorting brings no new result.
        filteredContacts_ = inKeyOrder(all, lowercasedKeys(*unsortedSortStrings_), inputOrder(all.size()));
        unsortedSortStrings_.reset();
    }
    return filteredContacts_;
}

void ContactListModel::mergeRemoteHits(const std::vector<framework::VelistoFavorit::Ptr>& hits) {
    std::unordered_set<std::string> present;
    // Reading through filteredContacts completes a pending sort first. Hits appended before that
    // sort would be overwritten by it.
    for (const auto& contact : filteredContacts()) present.insert(contact->uniqueIdentifier());
    for (const auto& hit : hits) {
        // insert also records the identifier, so repeats among the hits are caught: with a and b
        // present, the hits b, c, c add c once. New hits go to the end in the server's order,
        // without re-sorting.
        if (!hit || !present.insert(hit->uniqueIdentifier()).second) continue;
        filteredContacts_.push_back(hit);
    }
}

// --- reading ---------------------------------------------------------------------

ContactListModel::ContactPtr ContactListModel::contactAt(int section, int row) const {
    // A section or row that no longer exists, for example after a rebuild, gives null, so callers
    // have to test the result.
    if (section < 0 || section >= static_cast<int>(sections_.size()) || row < 0) return nullptr;
    auto it = kontakteGruppiert_.find(sections_[static_cast<std::size_t>(section)]);
    if (it == kontakteGruppiert_.end() || row >= static_cast<int>(it->second.size())) return nullptr;
    return it->second[static_cast<std::size_t>(row)];
}

int ContactListModel::sectionForIndexTitle(const std::string& title, int position) const {
    const auto& all = allSections();
    if (title == kSearchIndexTitle || position <= 0) return 0;
    // With the sections "A", "M" and "#", the title "C" at position 3 tries "C", "D" and so on up
    // to "M" and returns 1. If nothing follows, the loop runs out and the list goes to the top.
    for (std::size_t at = static_cast<std::size_t>(position); at < all.size(); ++at) {
        auto found = std::find(sections_.begin(), sections_.end(), all[at]);
        if (found != sections_.end()) return static_cast<int>(found - sections_.begin());
    }
    return 0;
}

// --- the rules -------------------------------------------------------------------

framework::ContactTypes ContactListModel::contactKind(const framework::Contact& contact) {
    // The first cast that fits wins, so a class derived from another one in this chain has to be
    // tested before its base.
    if (dynamic_cast<const framework::VelistoFavorit*>(&contact)) return framework::ContactTypes::favorit;
    if (dynamic_cast<const framework::LocalContact*>(&contact)) return framework::ContactTypes::localContact;
    if (dynamic_cast<const framework::Kurzwahl*>(&contact)) return framework::ContactTypes::kurzwahl;
    if (dynamic_cast<const DefaultUser*>(&contact)) return framework::ContactTypes::defaultUser;
    if (dynamic_cast<const framework::Participant*>(&contact)) return framework::ContactTypes::participant;
    return framework::ContactTypes::globalContact;
}

std::string ContactListModel::sectionKey(const framework::Contact& contact) { return sectionKey(contact.sortString()); }

std::string ContactListModel::sectionKey(const std::string& sort) {
    if (sort.empty()) return {};
    const auto first = static_cast<unsigned char>(sort[0]);
    // The second byte matters because a combining mark starts with a byte of 0x80 or more. "Meyer"
    // is settled here, while "Müller" takes the longer way below and still ends as "M".
    if (first < 0x80 && (sort.size() == 1 || static_cast<unsigned char>(sort[1]) < 0x80)) {
        // ASCII without a combining mark after it.
        if (first >= 'a' && first <= 'z') return std::string(1, static_cast<char>(first - 'a' + 'A'));
        if (first >= 'A' && first <= 'Z') return std::string(1, static_cast<char>(first));
        return "#";
    }
    icu::UnicodeString character = firstCharacter(sort);
    // The root locale keeps the result independent of the user's language; under Turkish rules "i"
    // would become a dotted capital and land in "#".
    character.toUpper(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    // Composing makes both spellings of an umlaut equal: "a" with U+0308 is upper-cased, then
    // joined to U+00C4, whose bytes C3 84 match the comparison below. Left in two parts it would
    // end in "#".
    if (const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status) && nfc)
        character = nfc->normalize(character, status);
    std::string upper = toUtf8(character);
    if (upper == "\xC3\x84") upper = "A";
    else if (upper == "\xC3\x96") upper = "O";
    else if (upper == "\xC3\x9C") upper = "U";
    // Other accented letters are not folded, so "É" goes to "#". So does "ß", which upper-cases to
    // the two letters "SS".
    if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z') return upper;
    return "#";
}

ContactListModel::SearchEntries ContactListModel::searchEntries(const Contacts& contacts) {
    SearchEntries entries;
    entries.reserve(contacts.size());
    for (const auto& contact : contacts)
        entries.push_back({contact, contactsearch::lowercased(contact->displayName()),
                           contactsearch::lowercased(contact->company().value_or(std::string())), contactKind(*contact)});
    return entries;
}

ContactListModel::Contacts ContactListModel::filterEntries(const SearchEntries& entries, ContactListTypeFilter type,
                                                           std::string_view query) {
    // The query is lower-cased with the same function as the entries, which makes the match ignore
    // case. It is split once, before the loop.
    const auto queryTerms = contactsearch::terms(contactsearch::lowercased(query));
    Contacts result;
    for (const auto& entry : entries) {
        // The two narrow filters accept one kind each, so a kind such as kurzwahl or participant
        // passes only under alle.
        if (type == ContactListTypeFilter::lokal && entry.kind != framework::ContactTypes::localContact) continue;
        if (type == ContactListTypeFilter::server && entry.kind != framework::ContactTypes::favorit) continue;
        if (contactsearch::matchesAllTerms(queryTerms, entry.name, entry.company)) result.push_back(entry.contact);
    }
    return result;
}

ContactListModel::Contacts ContactListModel::filterContacts(const Contacts& contacts, ContactListTypeFilter type,
                                                            std::string_view query) {
    // Builds the search texts anew on each call; the model's own searches reuse the cached ones
    // from entriesOfAll.
    return filterEntries(searchEntries(contacts), type, query);
}

ContactListModel::Contacts ContactListModel::sortedByLowercasedSortString(const Contacts& contacts) {
    // Uses the same keys and starting order as filteredContacts, so both give the same sequence
    // for the same contacts.
    return inKeyOrder(contacts, lowercasedKeys(sortStringsOf(contacts)), inputOrder(contacts.size()));
}

}  // namespace app
