#pragma once
// The contact list's data: the address-book and phone-book contacts, the
// type filter, the sections and their index letters, the sorted list, the
// local filter, the debounced search and the search in the PBX's global
// phone book whose hits join the result.
//
// - Main thread only. The sources answer on any thread; their answers go to
//   the main queue before they touch the data.
// - Typing searches 250 ms (main-queue clock) after the last change, and not
//   at all below two characters; a change of the type filter searches at once.
// - A global phone-book answer joins the result only while that result is
//   the one shown: a later search or a rebuild drops it.
// - `reloadTable` is called whenever the shown data changed; the screen
//   takes a fresh copy of what it shows then, never in between.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Service/QVServiceManager/QVServiceManagerCore.h"
#include "app/Service/QVServiceManager/ServiceContacts.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/LocalContact.h"
#include "framework/Contacts/VelistoFavorit.h"

namespace app {

enum class ContactListTypeFilter { alle = 0, lokal = 1, server = 2 };
// Raw values 0...2; anything else is no filter.
std::optional<ContactListTypeFilter> contactListTypeFilter(long long rawValue);

// What the list asks of the rest of the program; tests replace parts.
struct ContactListServices {
    using LocalContacts = std::optional<std::vector<framework::LocalContact::Ptr>>;
    // (contacts, access granted); may ask the user first when allowed.
    std::function<void(bool mayAsk, std::function<void(LocalContacts, bool)>)> loadAddressBook;
    std::function<void(const std::vector<framework::LocalContact::Ptr>&)> appendLocalContacts;
    std::function<void(bool force, std::function<void(ListLoadResult<framework::VelistoFavorit>)>)> loadFavoriten;
    std::function<void(const std::string& query, std::function<void(ServiceContacts::FavoritenResult)>)> searchFavoriten;
    std::function<bool()> hasValidCredentials;
    // Reloads the participants from the server (the result is not used here).
    std::function<void()> reloadParticipants;
    // Whether the address book may ask the user now.
    std::function<bool()> mayAskForAddressBook;

    // The program's: the address book and contact index of the process,
    // the shared service object (looked up at each use).
    static ContactListServices program();
    // The address book and contact index of the process with `manager`.
    static ContactListServices with(std::shared_ptr<QVServiceManager> manager);
};

class ContactListModel : public std::enable_shared_from_this<ContactListModel> {
public:
    using ContactPtr = std::shared_ptr<framework::Contact>;
    using Contacts = std::vector<ContactPtr>;

    static constexpr std::chrono::milliseconds kSearchDelay{250};
    static constexpr std::size_t kMinimumSearchLength = 2;
    // The index title of the search glyph.
    static constexpr const char* kSearchIndexTitle = "\xF0\x9F\x94\x8D";
    // The search glyph, "A" to "Z", "#".
    static const std::vector<std::string>& allSections();

    static std::shared_ptr<ContactListModel> make(ContactListServices services);

    // Told on the main queue.
    std::function<void()> reloadTable;
    std::function<void(bool)> typeFilterVisibilityChanged;

    // --- loading ---------------------------------------------------------------
    void loadContacts(bool force);
    // A forced load and, with a login, the participants from the server.
    void refreshAll();
    void rebuildContactList();

    // --- search state (the screen's search field) -------------------------------
    void setSearchText(std::optional<std::string> text);
    void setSearchActive(bool active);
    bool isSearchTextEmpty() const { return !searchText_ || searchText_->empty(); }
    bool isSearching() const { return searchActive_ && !isSearchTextEmpty(); }
    std::string searchQuery() const;
    // The typed search: the pending one is replaced; runs after the delay.
    void scheduleSearch();
    // The search run on a change of the type filter: at once.
    void applySearchNow();
    // An index outside 0...2 is ignored; else filter, stored choice, rebuild, search.
    void setTypeFilter(int index);
    // Reads the stored choice (0...2; anything else keeps the current one).
    void restoreTypeFilter();
    void performRemoteSearch(ContactListTypeFilter category, const std::string& query);

    // --- reading ---------------------------------------------------------------
    ContactListTypeFilter currentContactType() const { return currentContactType_; }
    bool localContactsAuthorized() const { return localContactsAuthorized_; }
    const std::optional<Contacts>& serverKontakte() const { return serverKontakte_; }
    const std::optional<Contacts>& localKontakte() const { return localKontakte_; }
    const std::optional<Contacts>& alleKontakte() const { return alleKontakte_; }
    const std::vector<std::string>& sections() const { return sections_; }
    const std::map<std::string, Contacts>& kontakteGruppiert() const { return kontakteGruppiert_; }
    // The shown result: a search's, else every contact by lower-cased sort
    // string (sorted when first asked for: the list without a search shows
    // the sections).
    const Contacts& filteredContacts() const;
    const std::optional<std::chrono::system_clock::time_point>& lastRefreshDate() const { return lastRefreshDate_; }
    ContactPtr contactAt(int section, int row) const;
    // The section an index title leads to: the glyph to 0, a letter to the
    // first letter from there on that has contacts, else 0.
    int sectionForIndexTitle(const std::string& title, int position) const;

    // --- the rules, on their own ----------------------------------------------
    static framework::ContactTypes contactKind(const framework::Contact& contact);
    // The first character of the sort string, upper-cased, Ä/Ö/Ü folded;
    // "#" for anything not "A" to "Z"; empty for an empty sort string.
    static std::string sectionKey(const framework::Contact& contact);
    static std::string sectionKey(const std::string& sortString);
    // In input order: the contacts of a fitting kind that match every term.
    static Contacts filterContacts(const Contacts& contacts, ContactListTypeFilter type, std::string_view query);
    // By lower-cased sort string, code-point order; equal keys keep their order.
    static Contacts sortedByLowercasedSortString(const Contacts& contacts);

    // A contact with its search texts, computed once per rebuild.
    struct SearchEntry {
        ContactPtr contact;
        std::string name;
        std::string company;
        framework::ContactTypes kind;
    };
    using SearchEntries = std::vector<SearchEntry>;
    static SearchEntries searchEntries(const Contacts& contacts);
    static Contacts filterEntries(const SearchEntries& entries, ContactListTypeFilter type, std::string_view query);

    // Replaces the shown result (a search's); a remote answer for the
    // result before is dropped from then on.
    void replaceFilteredContacts(Contacts contacts);
    // Appends the hits whose identifier the result does not hold yet.
    void mergeRemoteHits(const std::vector<framework::VelistoFavorit::Ptr>& hits);

private:
    explicit ContactListModel(ContactListServices services);
    void buildSections(const Contacts& combined, const std::vector<std::string>& sortStrings);
    void askForReload();
    // The search texts of every contact, made at the first search after a
    // rebuild: opening the list needs none of them.
    const std::shared_ptr<const SearchEntries>& entriesOfAll();
    void runSearch(std::uint64_t ticket, const std::shared_ptr<const SearchEntries>& entries, const std::string& query);

    ContactListServices services_;
    std::optional<Contacts> serverKontakte_;
    std::optional<Contacts> localKontakte_;
    std::optional<Contacts> alleKontakte_;
    std::shared_ptr<const SearchEntries> alleEntries_;
    std::vector<std::string> sections_;
    mutable Contacts filteredContacts_;
    // The sort strings of alleKontakte_ while filteredContacts_ waits to be
    // sorted from them.
    mutable std::optional<std::vector<std::string>> unsortedSortStrings_;
    std::map<std::string, Contacts> kontakteGruppiert_;
    ContactListTypeFilter currentContactType_ = ContactListTypeFilter::alle;
    bool localContactsAuthorized_ = false;
    std::optional<std::chrono::system_clock::time_point> lastRefreshDate_;
    std::optional<std::string> searchText_;
    bool searchActive_ = false;
    // The ticket of the search last scheduled: an older one does not run.
    std::uint64_t pendingSearch_ = 0;
    // Counts the results shown: a remote answer joins only its own.
    std::uint64_t resultGeneration_ = 0;
};

}  // namespace app
