// The contact list's data: sections, sort orders, the local filter, the
// query rules and the highlight (tables); the debounced search on the fake
// main-queue clock; a global phone-book answer that arrives after a newer
// search's (HTTPS test server); the contact of a chat conversation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <thread>

#include "QVLogging/LoggerProvider.h"
#include "RestServiceFixture.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "app/Models/DefaultUser.h"
#include "app/ViewController/Kontakte/Model/ContactListModel.h"
#include "app/ViewController/Kontakte/Model/ContactTextMatching.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/Participant.h"
#include "testsupport/CompanyPhoneBook.h"
#include "testsupport/TestMainQueue.h"

namespace app {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// HighlightedName; elsewhere a failure would print raw bytes. A name with two hits prints as "Anna
// Berg" [0,3] [5,4], each pair being start and length.
void PrintTo(const HighlightedName& name, std::ostream* out) {
    *out << '"' << name.text << '"';
    for (const auto& r : name.ranges) *out << " [" << r.location << "," << r.length << "]";
}
}  // namespace app

namespace {

using app::ContactListModel;
using app::ContactListTypeFilter;
using framework::VelistoFavorit;
using Contacts = ContactListModel::Contacts;

// The name components are filled after the text fields are set, so they are made from the final
// first and last name.
VelistoFavorit::Ptr favourite(const std::string& id, const std::string& first, const std::string& last,
                              const std::string& company = "") {
    auto f = VelistoFavorit::make(id);
    f->setText(VelistoFavorit::Field::firstName, first);
    f->setText(VelistoFavorit::Field::lastName, last);
    f->setText(VelistoFavorit::Field::company, company);
    f->fillNameComponents();
    return f;
}

// A favourite whose sort string is given outright, so the sorting tests do not depend on how one
// is derived from a name. The text also serves as the identifier, which keeps "anna" and "Anna"
// two different contacts.
VelistoFavorit::Ptr sorted(const std::string& sortString) {
    auto f = favourite(sortString.empty() ? "empty" : sortString, "", sortString);
    f->setSortString(sortString);
    return f;
}

// Goes through an address book record, so the result is a LocalContact, the class by which the
// model tells local contacts from favourites.
framework::LocalContact::Ptr local(const std::string& id, const std::string& given, const std::string& family,
                                   const std::string& organization = "") {
    framework::AddressBookRecord record;
    record.identifier = id;
    record.name.givenName = given;
    record.name.familyName = family;
    record.organization = organization;
    return framework::LocalContact::make(record);
}

// Keeps the order of the input, so comparing the result checks the sorting and not just the
// membership.
std::vector<std::string> sortStrings(const Contacts& contacts) {
    std::vector<std::string> out;
    for (const auto& c : contacts) out.push_back(c->sortString());
    return out;
}

std::vector<std::string> names(const Contacts& contacts) {
    std::vector<std::string> out;
    for (const auto& c : contacts) out.push_back(c->displayName());
    return out;
}

// A model over fixed sources: the favourites and address book answer at
// once; global searches are recorded and answered by the test.
struct FixedSources {
    // Unset means that loading fails with noUserData; a set but empty vector is a successful load
    // without favourites.
    std::optional<std::vector<VelistoFavorit::Ptr>> favourites;
    std::optional<std::vector<framework::LocalContact::Ptr>> locals;
    bool granted = true;
    // Filled together with `answers`: the callback at an index belongs to the query at the same
    // index.
    std::vector<std::string> searches;
    std::vector<std::function<void(app::ServiceContacts::FavoritenResult)>> answers;

    // The callbacks capture `this`, so the FixedSources object must outlive the models built from
    // it. They read the fields when called, which lets a test change `granted` and load again.
    app::ContactListServices services() {
        app::ContactListServices s;
        // With access denied the contacts are withheld even if `locals` is set.
        s.loadAddressBook = [this](bool, auto done) { done(granted ? locals : std::nullopt, granted); };
        s.loadFavoriten = [this](bool, auto done) {
            if (!favourites) return done(framework::QVServiceManagerError::noUserData());
            done(framework::CacheResult<app::ElementList<VelistoFavorit>>{std::chrono::system_clock::now(), *favourites});
        };
        // Nothing is answered here. The callback is kept until the test calls it, so answers can
        // come late, or in another order than the queries.
        s.searchFavoriten = [this](const std::string& query, auto done) {
            searches.push_back(query);
            answers.push_back(std::move(done));
        };
        s.hasValidCredentials = [] { return true; };
        return s;
    }
};

class ContactListData : public testing::Test {
protected:
    // Reads `sources` during the load, so a test fills them before calling this. Running the
    // pending work lets whatever the load queued on the fake main queue finish, and the returned
    // model can be checked at once.
    std::shared_ptr<ContactListModel> loaded() {
        auto model = ContactListModel::make(sources.services());
        model->reloadTable = [this] { ++reloads; };
        model->loadContacts(false);
        loop->runPending();
        return model;
    }
    // What one keystroke does to the model. The clock is not moved, so the caller decides how much
    // time passes before the next one.
    void type(ContactListModel& model, const std::string& text) {
        model.setSearchActive(true);
        model.setSearchText(text);
        model.scheduleSearch();
    }

    // Must stay above `loop`, whose initialiser calls it: members are initialised in the order
    // they are declared.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    FixedSources sources;
    int reloads = 0;
};

TEST(ContactListRules, SectionsLettersAndBothSortOrders) {
    // The input holds two spellings that differ only in case, an umlaut (Äpfel), a letter outside
    // A to Z (ørjan), a digit and an empty sort string, in an order that matches neither expected
    // result.
    const Contacts input{sorted("Zoe"), sorted("\xC3\x84pfel"), sorted("anna"), sorted("Anna"),
                         sorted("\xC3\xB8rjan"), sorted("7up"), sorted("")};
    FixedSources sources;
    sources.favourites = std::vector<VelistoFavorit::Ptr>();
    // The cast back is valid because sorted() made these objects as favourites.
    for (const auto& c : input) sources.favourites->push_back(std::static_pointer_cast<VelistoFavorit>(c));
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    auto model = ContactListModel::make(sources.services());
    model->loadContacts(false);
    loop->runPending();

    // "#" comes after the letters, although its character code is lower than theirs.
    EXPECT_EQ(model->sections(), (std::vector<std::string>{"A", "Z", "#"}));
    const auto& grouped = model->kontakteGruppiert();
    // Inside a section "Anna" comes before "anna", although the input has them the other way
    // round; the flat list further down keeps the input order for the two. Äpfel is grouped under
    // A.
    EXPECT_EQ(sortStrings(grouped.at("A")), (std::vector<std::string>{"Anna", "anna", "\xC3\x84pfel"}));
    EXPECT_EQ(sortStrings(grouped.at("Z")), (std::vector<std::string>{"Zoe"}));
    // ø is not treated as a form of O, so ørjan joins the digits under "#".
    EXPECT_EQ(sortStrings(grouped.at("#")), (std::vector<std::string>{"7up", "\xC3\xB8rjan"}));
    EXPECT_EQ(grouped.size(), 3u) << "the empty sort string is in no section";
    EXPECT_EQ(model->alleKontakte()->size(), 7u) << "but still in the list";
    // Outside a search: by lower-cased sort string, equal keys in input order.
    EXPECT_EQ(sortStrings(model->filteredContacts()),
              (std::vector<std::string>{"", "7up", "anna", "Anna", "Zoe", "\xC3\x84pfel", "\xC3\xB8rjan"}));
    // The arguments are section and row, both from zero: section 0 is A, and its third contact is
    // Äpfel.
    EXPECT_EQ(sortStrings({model->contactAt(0, 2)}), (std::vector<std::string>{"\xC3\x84pfel"}));
    // Row 3 is just past A's three contacts and section 3 just past the three sections. Positions
    // outside the table give null instead of failing.
    EXPECT_FALSE(model->contactAt(0, 3));
    EXPECT_FALSE(model->contactAt(3, 0));
    EXPECT_FALSE(model->contactAt(-1, 0));
}

// Keys that share their first eight bytes, a key that is another's prefix,
// an embedded zero byte and bytes above 0x7F (after ASCII, as in code-point
// order) in one list.
TEST(ContactListRules, LongKeysSortByEveryByteNotByTheirHead) {
    // The length is given because the constructor would otherwise stop at the zero byte: nine
    // letters, the zero and "b" make 11.
    const std::string zero("Schneider\0b", 11);
    const Contacts input{sorted("Schneiderin"), sorted("schneider"), sorted("Schneider\xC3\xA9"),
                         sorted("Schneidera"),  sorted("Schneider"), sorted(zero),
                         sorted("Schneid"),     sorted("\xC3\xA9lise"), sorted("zz")};
    // Lower-cased, "schneider" and "Schneider" are equal and keep their input order. The key with
    // the zero byte follows them, being longer, and precedes "schneidera" because zero is below
    // "a". A byte of 0xC3 is above "z", so é sorts after "in" within the name, and élise after zz.
    EXPECT_EQ(sortStrings(ContactListModel::sortedByLowercasedSortString(input)),
              (std::vector<std::string>{"Schneid", "schneider", "Schneider", zero, "Schneidera", "Schneiderin",
                                        "Schneider\xC3\xA9", "zz", "\xC3\xA9lise"}));
}

TEST(ContactListRules, SectionKeysOfSingleCharacters) {
    // Among these rows ö and ü count as O and U, also when the dots are a separate combining
    // character, while é and ß go to "#" like Greek letters, a leading blank, an emoji and invalid
    // bytes. The literal for "Über" is split because a hex escape takes in all hex digits that
    // follow, and "be" would become part of it.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"\xC3\xB6zil", "O"},       {"\xC3\xBC", "U"},         {"U\xCC\x88" "ber", "U"},  // decomposed Ü
        {"\xC3\xA9mile", "#"},      {"\xC3\x9F", "#"},         {"\xCE\xB1lpha", "#"},
        {" lead", "#"},             {"q", "Q"},                {"\xF0\x9F\x98\x80", "#"},
        {"\xFF\xFE", "#"},  // not UTF-8
    };
    for (const auto& [sortString, key] : rows) EXPECT_EQ(ContactListModel::sectionKey(*sorted(sortString)), key) << sortString;
}

TEST(ContactListRules, QueryTermsAndTheLocalFilter) {
    // Runs of blanks, tabs and line breaks shrink to one blank, and those at either end go. The
    // last row uses the Unicode line separator, which counts as a blank too; its literal is split
    // so that "b" is not read as part of the escape.
    const std::vector<std::pair<std::string, std::string>> queries{
        {"  anna   m\xC3\xBCller ", "anna m\xC3\xBCller"}, {"\tanna\n\nm\xC3\xBCller\r\n", "anna m\xC3\xBCller"},
        {"   ", ""}, {"", ""}, {"a\xE2\x80\xA8" "b", "a b"}};
    for (const auto& [text, query] : queries) EXPECT_EQ(app::contactsearch::normalisedQuery(text), query) << text;

    // Anton has no last name and his company begins with "Mü", so a query can reach him through
    // two different fields.
    auto anna = favourite("1", "Anna", "M\xC3\xBCller");
    auto anton = favourite("2", "Anton", "", "M\xC3\xBChle GmbH");
    auto localAnne = local("L1", "Anne", "Lind");
    const Contacts all{anna, anton, localAnne};
    // All terms must match, but not in the same field: "an mü" finds Anton by first name and
    // company, while "an xy" finds nobody. Case is ignored, also for Ü, but "mul" does not find
    // Müller, so ü is not reduced to u. "mül" leaves out Mühle. The last two rows show the type
    // filter dividing the same hits into local and server contacts.
    const std::vector<std::tuple<std::string, ContactListTypeFilter, std::vector<std::string>>> rows{
        {"an m\xC3\xBC", ContactListTypeFilter::alle, {"Anna M\xC3\xBCller", "Anton"}},
        {"AN M\xC3\x9C", ContactListTypeFilter::alle, {"Anna M\xC3\xBCller", "Anton"}},
        {"an xy", ContactListTypeFilter::alle, {}},
        {"mul", ContactListTypeFilter::alle, {}},
        {"m\xC3\xBCl", ContactListTypeFilter::alle, {"Anna M\xC3\xBCller"}},
        {"", ContactListTypeFilter::alle, {}},
        {"an", ContactListTypeFilter::lokal, {"Anne Lind"}},
        {"an", ContactListTypeFilter::server, {"Anna M\xC3\xBCller", "Anton"}},
    };
    for (const auto& [query, type, expected] : rows)
        EXPECT_EQ(names(ContactListModel::filterContacts(all, type, query)), expected) << query;
}

TEST(ContactListRules, KindIsDecidedByClassAndOnlyThreeFilterValuesExist) {
    struct Other : app::DefaultUser {};
    EXPECT_EQ(ContactListModel::contactKind(*favourite("1", "A", "B")), framework::ContactTypes::favorit);
    EXPECT_EQ(ContactListModel::contactKind(*local("L", "A", "B")), framework::ContactTypes::localContact);
    EXPECT_EQ(ContactListModel::contactKind(*framework::Kurzwahl::make()), framework::ContactTypes::kurzwahl);
    EXPECT_EQ(ContactListModel::contactKind(*app::DefaultUser::make({}, {})), framework::ContactTypes::defaultUser);
    EXPECT_EQ(ContactListModel::contactKind(*framework::Participant::make(1, {}, "P")),
              framework::ContactTypes::participant);
    // Derives from Contact directly and from none of the classes checked above, with the least
    // each override can return. It shows that such a contact falls through to globalContact.
    struct Global : framework::Contact {
        std::string uniqueIdentifier() const override { return "g"; }
        framework::PersonNameComponents nameComponents() const override { return {}; }
        std::optional<framework::ContactImage> image() const override { return std::nullopt; }
        std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override { return {}; }
        framework::PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
        std::string sortString() const override { return {}; }
        void setSortString(std::string) override {}
        std::optional<std::string> company() const override { return std::nullopt; }
    } global;
    EXPECT_EQ(ContactListModel::contactKind(global), framework::ContactTypes::globalContact);

    // The values next to the valid range and far outside it. 1 << 40 is there because its low 32
    // bits are all zero: cut down to an int it would pass as 0, the filter for all contacts.
    for (long long raw : {-1LL, 3LL, 99LL, 1LL << 40}) EXPECT_FALSE(app::contactListTypeFilter(raw)) << raw;
    EXPECT_EQ(app::contactListTypeFilter(0), ContactListTypeFilter::alle);
    EXPECT_EQ(app::contactListTypeFilter(1), ContactListTypeFilter::lokal);
    EXPECT_EQ(app::contactListTypeFilter(2), ContactListTypeFilter::server);
}

TEST(ContactListRules, HighlightRangesLieOnTheShownLetters) {
    struct Row {
        std::string first, last, company, city, query;
        app::HighlightedName expected;
    };
    const std::string istanbul = "\xC4\xB0stanbul";  // "İstanbul": lower-casing makes İ two units
    // Positions count UTF-16 units of the shown text. The emoji takes two and the blank one, so
    // "x" is at 3. İ takes one as shown but two in lower case, so a position found in the
    // lower-cased text would be one too high: "stan" must start at 1, not 2. "Anna Berg (" is 11
    // units long, so the company or city starts at 11 and "lin" in Berlin at 14. "0301" matches no
    // shown letters, so nothing is marked.
    const std::vector<Row> rows{
        {"", istanbul, "", "", "stan", {istanbul, {{1, 4}}}},
        {"", istanbul, "", "", "bul", {istanbul, {{5, 3}}}},
        {"", istanbul, "", "", "\xC4\xB0st", {istanbul, {{0, 3}}}},
        {"Anna", "Berg", "ACME", "Berlin", "ann berg", {"Anna Berg", {{0, 3}, {5, 4}}}},
        {"Anna", "Berg", "ACME", "Berlin", "ACM", {"Anna Berg (ACME)", {{11, 3}}}},
        {"Anna", "Berg", "ACME", "Berlin", "berli", {"Anna Berg (Berlin)", {{11, 5}}}},
        {"Anna", "Berg", "ACME", "Berlin", "lin", {"Anna Berg (Berlin)", {{14, 3}}}},
        {"Anna", "Berg", "ACME", "Berlin", "0301", {"Anna Berg (Berlin)", {}}},
        {"Anna", "Berg", "", "", "0301", {"Anna Berg", {}}},
        {"\xF0\x9F\x98\x80", "x", "", "", "x", {"\xF0\x9F\x98\x80 x", {{3, 1}}}},
    };
    for (const auto& row : rows) {
        auto contact = favourite("1", row.first, row.last, row.company);
        // Set separately because favourite() takes no city.
        contact->setText(VelistoFavorit::Field::city, row.city);
        EXPECT_EQ(app::contactsearch::highlightedName(*contact, row.query), row.expected) << row.query;
    }
}

TEST_F(ContactListData, TypingSearchesOnce250MillisecondsAfterTheLastKeystroke) {
    sources.favourites = std::vector<VelistoFavorit::Ptr>{favourite("1", "Anna", "Berg"), favourite("2", "Bo", "Ek")};
    auto model = loaded();
    ASSERT_EQ(model->filteredContacts().size(), 2u);

    type(*model, "a");
    // Four times the search delay, so the search is missing because of the query's length and not
    // because it is still waiting.
    loop->advance(std::chrono::seconds(1));
    EXPECT_TRUE(sources.searches.empty()) << "one character searches nothing";
    EXPECT_EQ(model->filteredContacts().size(), 2u) << "the previous result stays";

    // The keystrokes are 100 ms apart, less than the 250 ms delay, so each one restarts the wait.
    // The loop has already moved the clock 100 ms past "anna"; the next 149 make 249, and one more
    // reaches 250.
    for (const std::string text : {"an", "ann", "anna"}) {
        type(*model, text);
        loop->advance(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(sources.searches.empty());
    loop->advance(std::chrono::milliseconds(149));
    EXPECT_TRUE(sources.searches.empty()) << "249 ms after the last keystroke";
    loop->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(sources.searches, std::vector<std::string>{"anna"});
    // No server answer was given, so this hit comes from filtering the contacts already loaded.
    EXPECT_EQ(names(model->filteredContacts()), std::vector<std::string>{"Anna Berg"});
    // Another second shows that the waits started for "an" and "ann" were cancelled and not merely
    // late.
    loop->advance(std::chrono::seconds(1));
    EXPECT_EQ(sources.searches.size(), 1u);
}

TEST_F(ContactListData, TypeFilterSearchesAtOnceAndLocalAsksNoServer) {
    sources.favourites = std::vector<VelistoFavorit::Ptr>{favourite("1", "Anna", "Berg")};
    sources.locals = std::vector<framework::LocalContact::Ptr>{local("L1", "Anne", "Lind")};
    auto model = loaded();
    type(*model, "an");
    // The clock has not moved since the typing, so the delayed search is still waiting when the
    // filter change searches by itself.
    model->setTypeFilter(2);
    EXPECT_EQ(sources.searches, std::vector<std::string>{"an"}) << "at once, no delay";
    EXPECT_EQ(names(model->filteredContacts()), std::vector<std::string>{"Anna Berg"});
    model->setTypeFilter(1);
    EXPECT_EQ(names(model->filteredContacts()), std::vector<std::string>{"Anne Lind"});
    // Long enough for the search scheduled by typing to fire, had it not been replaced.
    loop->advance(std::chrono::seconds(1));
    EXPECT_EQ(sources.searches.size(), 1u) << "local: no server search, and the typed one was overtaken";
    // The chosen filter is also written to the shared defaults, from which restoreTypeFilter() can
    // bring it back.
    EXPECT_EQ(framework::SharedDefaults::shared().currentTabInContacts.wrappedValue(), 1);

    // Indexes outside 0 to 2 are ignored and leave the current filter as it is.
    for (int index : {-1, 3, 7}) {
        model->setTypeFilter(index);
        EXPECT_EQ(model->currentContactType(), ContactListTypeFilter::lokal) << index;
    }
    // The defaults are shared by the whole process, so the filter is put back to all contacts for
    // the tests that follow.
    model->setTypeFilter(0);
}

TEST_F(ContactListData, RemoteHitsJoinOnlyTheirOwnResultAndEachIdentifierOnce) {
    sources.favourites = std::vector<VelistoFavorit::Ptr>{favourite("1", "Anna", "Berg")};
    auto model = loaded();
    type(*model, "an");
    // Moves the clock by the full delay after each query, so that both searches are really sent
    // and two answers are outstanding at once.
    loop->advance(ContactListModel::kSearchDelay);
    type(*model, "ann");
    loop->advance(ContactListModel::kSearchDelay);
    ASSERT_EQ(sources.answers.size(), 2u);
    // The newer answer: a hit already listed, one new hit twice.
    sources.answers[1](std::vector<VelistoFavorit::Ptr>{favourite("1", "Anna", "Berg"), favourite("9", "Ann", "Ohm"),
                                                        favourite("9", "Ann", "Ohm copy")});
    loop->runPending();
    EXPECT_EQ(names(model->filteredContacts()), (std::vector<std::string>{"Anna Berg", "Ann Ohm"}));
    // The older answer comes late: dropped.
    sources.answers[0](std::vector<VelistoFavorit::Ptr>{favourite("7", "Andre", "Old")});
    loop->runPending();
    EXPECT_EQ(names(model->filteredContacts()), (std::vector<std::string>{"Anna Berg", "Ann Ohm"}));
}

TEST_F(ContactListData, IndexTitlesLeadToTheNextLetterWithContacts) {
    sources.favourites = std::vector<VelistoFavorit::Ptr>{sorted("Paul"), sorted("Rita"), sorted("Bea")};
    auto model = loaded();
    ASSERT_EQ(model->sections(), (std::vector<std::string>{"B", "P", "R"}));
    const auto& all = ContactListModel::allSections();
    // A title's place in the full index, not among the sections that have contacts. Both are
    // passed, as an index bar reports the title and its position.
    auto position = [&](const std::string& title) {
        return static_cast<int>(std::find(all.begin(), all.end(), title) - all.begin());
    };
    // With the sections B, P and R, Q has no contacts and leads on to R at 2; in the same way A
    // leads to B at 0 and C to P at 1.
    EXPECT_EQ(model->sectionForIndexTitle("Q", position("Q")), 2);
    EXPECT_EQ(model->sectionForIndexTitle("A", position("A")), 0);
    EXPECT_EQ(model->sectionForIndexTitle("C", position("C")), 1);
    EXPECT_EQ(model->sectionForIndexTitle("#", position("#")), 0);
    EXPECT_EQ(model->sectionForIndexTitle(ContactListModel::kSearchIndexTitle, 0), 0);
    EXPECT_EQ(all.size(), 28u);
}

TEST_F(ContactListData, ADeniedAddressBookDropsTheLocalContactsAndAStoredLocalFilterShowsNothing) {
    sources.favourites = std::vector<VelistoFavorit::Ptr>{favourite("1", "Anna", "Berg")};
    sources.locals = std::vector<framework::LocalContact::Ptr>{local("L1", "Anne", "Lind")};
    sources.granted = false;
    // Stored before the model is made, as if the user had chosen the local filter in an earlier
    // run.
    framework::SharedDefaults::shared().currentTabInContacts.setWrappedValue(1);
    auto model = ContactListModel::make(sources.services());
    std::vector<bool> visibility;
    // Connected before the filter is restored and the contacts are loaded, so a change during
    // either step would be recorded.
    model->typeFilterVisibilityChanged = [&](bool visible) { visibility.push_back(visible); };
    model->restoreTypeFilter();
    model->loadContacts(false);
    loop->runPending();
    EXPECT_EQ(model->currentContactType(), ContactListTypeFilter::lokal);
    // Denied access leaves the local contacts unset even though `locals` holds one.
    EXPECT_FALSE(model->localKontakte());
    EXPECT_TRUE(model->sections().empty());
    EXPECT_TRUE(visibility.empty()) << "unchanged from the start: still hidden";
    sources.granted = true;
    model->loadContacts(false);
    loop->runPending();
    // Exactly one report, true: granting access shows the filter, and nothing was reported while
    // it stayed hidden.
    EXPECT_EQ(visibility, std::vector<bool>{true});
    // The restored local filter still applies, so the section comes from Anne Lind and not from
    // Anna Berg.
    EXPECT_EQ(model->sections(), std::vector<std::string>{"L"});
    // Undoes the choice stored at the start, since other tests in the process read the same
    // defaults.
    framework::SharedDefaults::shared().currentTabInContacts.setWrappedValue(0);
}

// A global search that the server answers late: the test server holds the
// answer to "an" until "anna" was answered and shown.
class ContactListSearchAtServer : public apptest::RestServiceFixture {
protected:
    // The capture is attached because a dropped answer changes nothing on the model; its log line
    // is the one sign that it arrived.
    void SetUp() override {
        RestServiceFixture::SetUp();
        qvlogging::LoggerProvider::shared()->add(capture);
    }
    // Detached before the base fixture is torn down, so the shared provider does not keep feeding
    // it after the test.
    void TearDown() override {
        qvlogging::LoggerProvider::shared()->remove(capture);
        RestServiceFixture::TearDown();
    }
};

TEST_F(ContactListSearchAtServer, AnEarlierQuerysHitsNeverJoinALaterOnes) {
    start();
    // Sets one route for each query text, told apart by the simpleSearchExpression parameter, with
    // its own delay on the server.
    auto searchRoute = [](const std::string& text, const std::string& last, int delayMs) {
        // Both last names have five letters, so the delay is what keeps the identifiers apart: 5 +
        // 1500 = 1505 for Early and 5 + 0 = 5 for Later. With equal identifiers a late hit could
        // be left out as a duplicate, and the test would prove nothing.
        const std::string body = R"([{"address1":"","address2":"","city":"","company":"","customerId":7,"displayAs":"",)"
                                 R"("email":"","firstName":"G","id":)" + std::to_string(last.size() + delayMs) +
                                 R"(,"imContact":"","lastName":")" + last +
                                 R"(","notes":"","phoneNumbers":[],"postalCode":"","sectionId":3}])";
        return apptest::pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + "/api/v1/phonebook-global",
                                                {{"simpleSearchExpression", text}}, 200,
                                                {{"Content-Type", "application/json"}}, body, delayMs});
    };
    ASSERT_TRUE(searchRoute("an", "Early", 1500));
    ASSERT_TRUE(searchRoute("anna", "Later", 0));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-private", 200, "[]"));

    auto model = ContactListModel::make(app::ContactListServices::with(service));
    model->loadContacts(true);
    // The initial load must be over first, so that the private phone book is known to be empty and
    // a single row can come from nothing but the global search.
    ASSERT_TRUE(loop->runUntil([&] { return model->alleKontakte().has_value() && model->serverKontakte(); }));
    model->setSearchActive(true);
    model->setSearchText("an");
    model->scheduleSearch();
    loop->advance(ContactListModel::kSearchDelay);
    // The first request has to be at the server before the second query is typed; otherwise there
    // might be no older answer left to arrive late.
    ASSERT_TRUE(waitFor([] { return apptest::pbxRequestsTo("GET", "/api/v1/phonebook-global").size() == 1; }));
    model->setSearchText("anna");
    model->scheduleSearch();
    loop->advance(ContactListModel::kSearchDelay);
    ASSERT_TRUE(loop->runUntil([&] { return model->filteredContacts().size() == 1; }));
    EXPECT_EQ(names(model->filteredContacts()), std::vector<std::string>{"G Later"});
    // The held answer arrives: it is logged as dropped and joins nothing.
    ASSERT_TRUE(loop->runUntil([&] { return capture->count("Dropped Remote Search result of an earlier query") == 1; }));
    loop->runPending();
    EXPECT_EQ(names(model->filteredContacts()), std::vector<std::string>{"G Later"});
}

// What a global phone-book search holds a hit: the hit's record, its place
// in the result, nothing else. The answer's decoded entries, or the
// answer's text, kept beside the records would add about two and one times
// an entry's answer text; a second list of the hits, or one held by the
// shared request, another record's worth.
TEST_F(ContactListSearchAtServer, ThirtySixThousandHitsHoldLittleMoreThanTheirRecords) {
    constexpr int kHits = 36000;
    std::string body = "[";
    for (int i = 0; i < kHits; ++i) body += (i ? "," : "") + testsupport::companyPhoneBookEntry(i);
    body += "]";
    // The yardstick for the limit at the end: the average length of one entry in the answer. Taken
    // before the body is moved into the route.
    const double answerPerHit = double(body.size()) / kHits;
    start();
    // Set before the first heap reading, so the text kept for the route is part of both readings
    // and cancels out.
    ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-global", 200, std::move(body)));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-private", 200, "[]"));
    auto model = ContactListModel::make(app::ContactListServices::with(service));
    model->loadContacts(true);
    ASSERT_TRUE(loop->runUntil([&] { return model->alleKontakte().has_value() && model->serverKontakte(); }));

    auto heap = [] {
        // uordblks counts the allocated bytes in the heap proper and hblkhd the blocks mapped
        // separately. Large buffers are often mapped, so either figure alone could miss them.
        const auto info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    // The request's own temporaries (the answer and its decoded entries)
    // go once its thread has handed the hits over; the lowest figure a
    // short while later is what stays.
    auto settledHeap = [&] {
        // Samples 20 times, 50 ms apart, so about a second in all. The pending work is run between
        // samples because queued callbacks can hold memory of their own.
        double lowest = heap();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            loop->runPending();
            lowest = std::min(lowest, heap());
        }
        return lowest;
    };
    // Read after the private phone book was loaded, so the difference is due to the search alone.
    const double before = settledHeap();
    model->setSearchActive(true);
    model->setSearchText("Co");
    model->scheduleSearch();
    loop->advance(ContactListModel::kSearchDelay);
    // All hits have to be listed first; dividing by kHits would otherwise give too small a figure.
    ASSERT_TRUE(loop->runUntil([&] { return model->filteredContacts().size() == kHits; }));
    const double perHit = (settledHeap() - before) / kHits;
    std::cerr << "answer " << answerPerHit << " bytes a hit; held " << perHit << " bytes a hit\n";
    EXPECT_EQ(model->filteredContacts().front()->displayName(), "First 0 Last 0");
    // Measured against the answer's length, so the limit moves with the size of the entries: if an
    // entry took 300 bytes, a hit might hold up to 480. One more copy of the answer text for each
    // hit would add another 300 and go over it, unless the records took less than 180.
    EXPECT_LT(perHit, 1.6 * answerPerHit);
}

// The partner of a conversation as a contact: one placeholder for an
// unknown partner; the real contact once the index knows the chat address.
TEST(ConversationContact, PlaceholderUntilTheIndexKnowsThePartner) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    framework::UserConversationModel conversation("zed@pbx.example");
    const auto placeholder = app::conversationContact(conversation);
    // An unknown partner is represented by a DefaultUser carrying the chat address as its
    // identifier.
    ASSERT_TRUE(dynamic_cast<app::DefaultUser*>(placeholder.get()));
    EXPECT_EQ(app::conversationContact(conversation), placeholder) << "the same object on every call";
    EXPECT_EQ(placeholder->uniqueIdentifier(), "zed@pbx.example");

    auto zed = favourite("55", "Zed", "Known");
    // The chat address is what ties this favourite to the conversation; its identifier "55" plays
    // no part in the match.
    zed->setText(VelistoFavorit::Field::imContact, "zed@pbx.example");
    auto& index = framework::ContactMappingService::shared();
    index.append(std::vector<VelistoFavorit::Ptr>{zed});
    // The index does its work in the background, so a lookup right after append() could still miss
    // the new contact.
    index.waitUntilIdle();
    // Compares pointers: the result is the indexed object itself, not a copy with the same values.
    EXPECT_EQ(app::conversationContact(conversation), zed);
    // The placeholder left the store: the real contact stays even when the
    // index forgets it.
    index.append(std::vector<VelistoFavorit::Ptr>{});
    index.waitUntilIdle();
    EXPECT_EQ(app::conversationContact(conversation), zed);
}

}  // namespace
