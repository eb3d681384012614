// Speed-dial keys, favourites and participants: identity, numbers, cached
// records, list operations.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ContactsTestSupport.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/PackedTexts.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "framework/L10n/L10n.h"

using namespace framework;
using Json = nlohmann::ordered_json;

// These checks run at compile time: if a change to one of the three types stops it meeting
// QVCacheable, the file no longer builds, so the break shows before a test can run.
static_assert(QVCacheable<Kurzwahl>);
static_assert(QVCacheable<VelistoFavorit>);
static_assert(QVCacheable<Participant>);

namespace {


// Adds no members of its own; the log, the account settings and installEnvironment() that the
// tests use come with the shared fixture.
class ContactSourceTest : public contactstest::ContactsFixture {};

// Builds on make(), so whatever is not set here, such as isIntern or the estimated texts, keeps
// the default of a new key. Tests that need those fields write them afterwards.
Kurzwahl::Ptr key(std::int64_t button, std::string name, std::string number = "") {
    auto k = Kurzwahl::make();
    k->buttonID = button;
    k->setNumber(number);
    k->setName(std::move(name));
    return k;
}

// The name is derived from the id, so a key that was moved can still be recognised: id 7 comes
// with "k7", and a pair (7, "k2") would show that an id had changed hands.
std::vector<Kurzwahl::Ptr> keys(std::initializer_list<std::int64_t> ids) {
    std::vector<Kurzwahl::Ptr> list;
    for (auto id : ids) list.push_back(key(id, "k" + std::to_string(id)));
    return list;
}

// Turns the keys into plain values, because comparing the lists themselves would compare pointers.
// The order of the list is kept, so an expectation covers position, id and name at once.
std::vector<std::pair<std::int64_t, std::string>> idsAndNames(const std::vector<Kurzwahl::Ptr>& list) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& k : list) out.emplace_back(k->buttonID, k->name());
    return out;
}

// Dereferences simpleLabel() without a check, so pass it numbers with a fixed label only; numbers
// with an unknown or free-text label are compared by other means further down.
std::vector<std::pair<std::string, RawLabel>> labelled(const std::vector<PhoneNumber::Ptr>& numbers) {
    std::vector<std::pair<std::string, RawLabel>> out;
    for (const auto& n : numbers) out.emplace_back(n->handle, *n->label.simpleLabel());
    return out;
}

TEST_F(ContactSourceTest, SpeedDialKeyIdentityAndNumbers) {
    auto empty = Kurzwahl::make();
    // The identifier is "Kzw", the button id, "kzw" and the number joined together. A new key has
    // id 0 and an empty number, which leaves "Kzw0kzw".
    EXPECT_EQ(empty->uniqueIdentifier(), "Kzw0kzw");
    auto k = key(3, "Desk", "201");
    EXPECT_EQ(k->uniqueIdentifier(), "Kzw3kzw201");
    // Equality disregards the name: same button and number are equal under two names, while
    // another button id is enough to make two keys differ.
    EXPECT_TRUE(*k == *key(3, "Other", "201"));
    EXPECT_FALSE(*k == *key(4, "Desk", "201"));
    // Removal empties the number but leaves the button id, so the identifier changes from
    // "Kzw3kzw201" to "Kzw3kzw". Code that looks a key up by identifier has to take this into
    // account.
    k->markAsRemoved();
    EXPECT_EQ(k->uniqueIdentifier(), "Kzw3kzw");
    EXPECT_EQ(k->buttonID, 3);

    using Numbers = std::vector<std::pair<std::string, RawLabel>>;
    // One combination of the internal flag and the estimated full number, with the numbers the key
    // must then offer, in order. The key's own number is "201" throughout.
    struct Row {
        bool intern;
        std::optional<std::string> full;
        Numbers numbers;
    };
    // The external entry appears when the key is internal and its full number is neither absent,
    // empty nor equal to the number. So "030 1234201" gives two entries, while "201" gives one. On
    // a key that is not internal the full number is left out and the number itself is labelled
    // main.
    const Row rows[] = {
        {true, "201", {{"201", RawLabel::intern}}},
        {true, "", {{"201", RawLabel::intern}}},
        {true, std::nullopt, {{"201", RawLabel::intern}}},
        {true, "030 1234201", {{"201", RawLabel::intern}, {"030 1234201", RawLabel::external}}},
        {false, "030 1234201", {{"201", RawLabel::main}}},
    };
    for (const Row& row : rows) {
        auto r = key(1, "x", "201");
        r->isIntern = row.intern;
        r->setEstimatedFullNumber(row.full);
        EXPECT_EQ(labelled(r->phoneNumbers()), row.numbers);
        EXPECT_EQ(r->phoneNumbers().front()->type, ContactHandleType::phoneNumber);
    }
    // A key without a number still yields one entry with an empty handle rather than an empty
    // list, so callers must look at the handle and not at the size.
    EXPECT_EQ(labelled(Kurzwahl::make()->phoneNumbers()), (Numbers{{"", RawLabel::main}}));

    // The chat handle follows the key's chat address as it stands.
    auto chat = key(1, "x", "201");
    // Text without an "@" is stored but gives no handle. The handle is worked out from the current
    // address, so the writes below make it appear and vanish again on the same key.
    chat->setIMAddress("no-at-sign");
    EXPECT_FALSE(chat->storedIMHandle());
    chat->setIMAddress("ann@chat.test");
    ASSERT_TRUE(chat->storedIMHandle());
    EXPECT_EQ(chat->storedIMHandle()->type, ContactHandleType::imAdress);
    EXPECT_EQ(chat->storedIMHandle()->handle, "ann@chat.test");
    chat->setIMAddress(std::nullopt);
    EXPECT_FALSE(chat->storedIMHandle());

    // A key's name is its nickname, its display name and its sort string.
    auto named = Kurzwahl::make();
    // Without a name the sort string falls back to the localised text for unknown, so a nameless
    // key still has something to sort by.
    EXPECT_EQ(named->sortString(), L10n::unknown());
    named->setName("Reception");
    EXPECT_EQ(named->displayName(), "Reception");
    EXPECT_EQ(named->sortString(), "Reception");
    EXPECT_EQ(named->company(), std::nullopt);
    // A sort string written apart from the name stays until the next name.
    for (const char* sort : {"Desk", "", "Reception"}) {
        // An empty sort string written on purpose is kept as empty and does not fall back to the
        // unknown text. "Reception" equals the name, the case in which a separate sort string
        // would hold nothing new.
        named->setSortString(sort);
        EXPECT_EQ(named->sortString(), sort);
    }
    named->setSortString("Desk");
    // Writing the name replaces the separately set "Desk", so a caller that wants its own sort
    // string must set it after the name.
    named->setName("Lobby");
    EXPECT_EQ(named->sortString(), "Lobby");
    // Here the emptiness comes from the name, not from setSortString(""), and so the fallback to
    // the unknown text applies again.
    named->setName("");
    EXPECT_EQ(named->sortString(), L10n::unknown());
}

TEST_F(ContactSourceTest, SpeedDialButtonIds) {
    struct Row {
        std::vector<std::int64_t> ids;
        std::int64_t free;
    };
    // The expected id is the smallest one from 1 upwards that no key holds: {1, 3} has a gap at 2,
    // and in {5, 1, 0} the 1 is taken, so 2 is free. Zero and negative ids do not take up a place,
    // which is why {-1, 0} still gives 1.
    const Row rows[] = {
        {{}, 1}, {{1, 2, 3}, 4}, {{1, 3}, 2}, {{2, 3}, 1}, {{0}, 1}, {{-4}, 1}, {{-1, 0}, 1},
        // Unsorted lists: the largest id counts, not the last.
        {{2, 1}, 3}, {{3, 1, 2}, 4}, {{5, 1, 0}, 2},
    };
    for (const Row& row : rows) {
        std::vector<Kurzwahl::Ptr> list;
        for (auto id : row.ids) list.push_back(key(id, "k"));
        // Prints the ids of the failing row, since the loop would otherwise not tell which list
        // was being checked.
        EXPECT_EQ(generateNewButtonId(list), row.free) << ::testing::PrintToString(row.ids);
    }
    auto unsorted = keys({7, 2, 5});
    // The names must travel with their ids; a sort that rewrote ids in place would pass on the ids
    // alone but would pair 2 with "k7".
    EXPECT_EQ(idsAndNames(sortedByButtonID(unsorted)),
              (std::vector<std::pair<std::int64_t, std::string>>{{2, "k2"}, {5, "k5"}, {7, "k7"}}));
}

TEST_F(ContactSourceTest, SpeedDialReorder) {
    using Pairs = std::vector<std::pair<std::int64_t, std::string>>;
    // Returns fresh key objects on each call, which matters because reorder() writes to the keys
    // it is given. The ids 1, 2, 5, 7 have gaps on purpose, so that renumbering from 1 to 4 would
    // be noticed.
    auto abcd = [] {
        return std::vector<Kurzwahl::Ptr>{key(1, "A"), key(2, "B"), key(5, "C"), key(7, "D")};
    };
    auto list = abcd();
    // The ids stay with the positions and the keys move through them. Taking A from 0 to 3 gives
    // the order B, C, D, A, and these receive 1, 2, 5, 7 in turn.
    EXPECT_EQ(idsAndNames(reorder(list, 0, 3)), (Pairs{{1, "B"}, {2, "C"}, {5, "D"}, {7, "A"}}));
    // The vector passed in keeps its order A, B, C, D, but its pointers refer to the same keys as
    // the result, so A now shows id 7. A caller has to go on with the returned list if it wants
    // the keys in button order.
    EXPECT_EQ(idsAndNames(list), (Pairs{{7, "A"}, {1, "B"}, {2, "C"}, {5, "D"}}));  // changed in place
    list = abcd();
    // The opposite direction: D moves to the front and takes id 1, and the other three shift one
    // id up.
    EXPECT_EQ(idsAndNames(reorder(list, 3, 0)), (Pairs{{1, "D"}, {2, "A"}, {5, "B"}, {7, "C"}}));
    list = abcd();
    EXPECT_EQ(idsAndNames(reorder(list, 1, 2)), (Pairs{{1, "A"}, {2, "C"}, {5, "B"}, {7, "D"}}));

    // Cleared so that the counts below cover just the one reorder that follows.
    log->clear();
    list = abcd();
    // Moving a key onto its own position changes nothing, yet it counts as a valid reorder: the
    // source key "5 C" and the "Do Reorder" line are still logged.
    EXPECT_EQ(idsAndNames(reorder(list, 2, 2)), (Pairs{{1, "A"}, {2, "B"}, {5, "C"}, {7, "D"}}));
    EXPECT_EQ(log->count("QVRKurzwahl reorder: "), 0);
    EXPECT_EQ(log->count("with sourceIndex reorder: 5 C"), 1);
    EXPECT_EQ(log->count("KurzwahlListViewModel: Do Reorder"), 1);
    EXPECT_EQ(log->count("KurzwahlListViewModel: ["), 0);  // no test account

    // Test accounts get the list before and after.
    testAccountPrefix = "9999";
    // The user name starts with the prefix set above, which is what marks a test account. Both
    // values are set before installEnvironment(), and the log is cleared after it so that its own
    // output cannot disturb the counts.
    chatUserName = "99991234";
    installEnvironment();
    log->clear();
    reorder(abcd(), 0, 1);
    EXPECT_EQ(log->count("KurzwahlListViewModel: [(1, \"A\"), (2, \"B\"), (5, \"C\"), (7, \"D\")]"), 1);
    // The second line shows the result: A and B have swapped places while the ids 1 and 2 stayed
    // where they were.
    EXPECT_EQ(log->count("KurzwahlListViewModel: [(1, \"B\"), (2, \"A\"), (5, \"C\"), (7, \"D\")]"), 1);

    // A position outside the list is refused.
    log->clear();
    list = abcd();
    // With four keys the valid positions are 0 to 3, so a target of 4 is just past the end. The
    // refused call leaves ids and order alone, which is why the same list can serve the next call
    // too.
    EXPECT_EQ(idsAndNames(reorder(list, 0, 4)), (Pairs{{1, "A"}, {2, "B"}, {5, "C"}, {7, "D"}}));
    EXPECT_EQ(idsAndNames(reorder(list, 9, 1)), (Pairs{{1, "A"}, {2, "B"}, {5, "C"}, {7, "D"}}));
    // In an empty list even position 0 is outside, so the call returns an empty list instead of
    // reading a first key.
    EXPECT_EQ(idsAndNames(reorder({}, 0, 0)), Pairs{});
    // Three refused calls, one error each. The missing "Do Reorder" line shows that they were
    // turned down before the move was logged.
    EXPECT_EQ(log->countAt(qvlogging::LogLevel::error), 3);
    EXPECT_EQ(log->count("Do Reorder"), 0);
}

TEST_F(ContactSourceTest, SpeedDialRecords) {
    auto k = key(4, "Desk", "201");
    k->isIntern = true;
    k->setEstimatedFullNumber("030 1234201");
    // Compared as text, so the order of the fields counts as well as their values. The estimated
    // email and the chat address were not set and therefore have no field at all, rather than a
    // null.
    const Json json = k->localSerializationModel().toJson();
    EXPECT_EQ(json.dump(),
              R"({"buttonID":4,"name":"Desk","estimatedFullNumber":"030 1234201","number":"201","isIntern":true,"dialNow":false})");
    auto model = Kurzwahl::LocalSerializationModel::fromJson(json);
    ASSERT_TRUE(model);
    auto back = Kurzwahl::make(model.value());
    EXPECT_EQ(back->localSerializationModel(), k->localSerializationModel());
    // The record holds no sort string; a key made from a record takes it from the name. One set
    // apart from the name would not survive this path.
    EXPECT_EQ(back->sortString(), "Desk");

    // The three optional texts share one block with the name and the
    // number: each keeps its place and tells empty from absent, and writing
    // one leaves the others.
    using Text = std::optional<std::string>;
    // Absent, empty, ordinary and very long. The 70000 characters go past 64 KiB, where offsets of
    // 16 bits no longer reach, and "+49 30 1234201" is also among the numbers below, so the case
    // of full number equal to number is covered.
    const Text texts[] = {std::nullopt, "", "+49 30 1234201", std::string(70000, 'x')};
    for (const Text& full : texts) {
        for (const Text& email : texts) {
            for (const Text& chat : {Text(std::nullopt), Text(""), Text("ann@chat.test")}) {
                for (const std::string number : {"", "201", "+49 30 1234201"}) {
                    // The texts are cut to 20 characters because a failure would otherwise print
                    // 70000 of them. An absent text shows as "-", which keeps it apart from an
                    // empty one.
                    SCOPED_TRACE(full.value_or("-").substr(0, 20) + "/" + email.value_or("-").substr(0, 20) + "/" +
                                 chat.value_or("-") + "/" + number);
                    // The expected record. Each write to the key below is repeated on this one,
                    // and then the whole record is compared, so a write that damages a
                    // neighbouring text fails here.
                    Kurzwahl::LocalSerializationModel given{7, "Ann", full, number, true, false, email, chat};
                    auto made = Kurzwahl::make(given);
                    EXPECT_EQ(made->localSerializationModel(), given);
                    EXPECT_EQ(made->number(), number);
                    EXPECT_EQ(made->uniqueIdentifier(), "Kzw7kzw" + number);
                    made->setEstimatedEmail("desk@example.test");
                    given.estimatedEmail = "desk@example.test";
                    EXPECT_EQ(made->localSerializationModel(), given);
                    made->setEstimatedFullNumber(std::nullopt);
                    given.estimatedFullNumber = std::nullopt;
                    // Goes through a second key made from the record, so the state after dropping
                    // a text must also survive being packed anew.
                    EXPECT_EQ(Kurzwahl::make(made->localSerializationModel())->localSerializationModel(), given);
                    made->setNumber("0301234");
                    given.number = "0301234";
                    EXPECT_EQ(made->localSerializationModel(), given);
                    EXPECT_EQ(made->phoneNumbers().front()->handle, "0301234");
                    // A removed key keeps its place and its other texts.
                    made->markAsRemoved();
                    given.name.clear();
                    given.number.clear();
                    EXPECT_EQ(made->localSerializationModel(), given);
                    // The name went with the removal, so the sort string is back at the unknown
                    // text although the other texts are still there.
                    EXPECT_EQ(made->sortString(), L10n::unknown());
                }
            }
        }
    }

    // An estimated full number that is the number is kept once, and stays
    // as it was when the number changes or goes.
    auto same = Kurzwahl::make({7, "Ann", "5001", "5001", false, false, std::nullopt, std::nullopt});
    EXPECT_EQ(same->estimatedFullNumber(), "5001");
    // The two texts were equal until now, so a full number that merely pointed at the number would
    // turn into "5002" along with it.
    same->setNumber("5002");
    EXPECT_EQ(same->estimatedFullNumber(), "5001");
    EXPECT_EQ(same->number(), "5002");
    // Makes the two equal by a write instead of at creation, then writes the same number once
    // more. The removal that follows empties the number and must leave "5002" behind as the full
    // number.
    same->setEstimatedFullNumber("5002");
    same->setNumber("5002");
    EXPECT_EQ(same->estimatedFullNumber(), "5002");
    same->markAsRemoved();
    EXPECT_EQ(same->estimatedFullNumber(), "5002");
    EXPECT_EQ(same->number(), "");
    // The number is empty at this point, so an empty full number is again equal to it. Writing
    // "5003" must not leak into the full number, which stays present and empty.
    same->setEstimatedFullNumber("");
    EXPECT_EQ(same->estimatedFullNumber(), "");
    same->setNumber("5003");
    EXPECT_EQ(same->estimatedFullNumber(), "");
    EXPECT_EQ(same->number(), "5003");

    // These five fields are required. The estimated email is not among them: the record above was
    // read without it.
    for (const char* missing : {"buttonID", "name", "number", "isIntern", "dialNow"}) {
        Json bad = json;
        bad.erase(missing);
        EXPECT_FALSE(Kurzwahl::LocalSerializationModel::fromJson(bad)) << missing;
    }
    Json wrong = json;
    // A number given as text is refused and not converted, so a record of the wrong shape fails as
    // a whole.
    wrong["buttonID"] = "4";
    EXPECT_FALSE(Kurzwahl::LocalSerializationModel::fromJson(wrong));

    // The three names are literal and not uniform: the first starts in lower case, the other two
    // in upper case.
    EXPECT_EQ(listCacheKey<Kurzwahl>(), "kurzwahlArray");
    EXPECT_EQ(listCacheKey<VelistoFavorit>(), "VelistoFavoritArray");
    EXPECT_EQ(listCacheKey<Participant>(), "ParticipantArray");
    EXPECT_TRUE(makeList<Kurzwahl>({}).empty());
    auto models = localSerializationModel(keys({3, 1, 2}));
    auto rebuilt = makeList<Kurzwahl>(models);
    // makeList() keeps the order of the records, 3, 1, 2, and does not sort by button; callers
    // that need button order use sortedByButtonID().
    EXPECT_EQ(rebuilt[0]->buttonID, 3);
    EXPECT_EQ(rebuilt[2]->buttonID, 2);
    auto listJson = listToJson<Kurzwahl>(models);
    auto listBack = listFromJson<Kurzwahl>(listJson);
    ASSERT_TRUE(listBack);
    EXPECT_EQ(listBack.value(), models);

    // The valid raw values are 0 to 3 without a gap. The neighbours on both sides, -1 and 4, give
    // no state, so a raw value from outside has to be checked before use.
    for (long long raw : {0, 1, 2, 3}) EXPECT_EQ(static_cast<long long>(*kurzwahlPhoneStateFromRawValue(raw)), raw);
    EXPECT_FALSE(kurzwahlPhoneStateFromRawValue(4));
    EXPECT_FALSE(kurzwahlPhoneStateFromRawValue(-1));
}

TEST_F(ContactSourceTest, NewFavouriteAndItsChatHandle) {
    auto f = VelistoFavorit::make("");
    EXPECT_EQ(f->uniqueIdentifier(), "");
    EXPECT_EQ(f->art, VelistoFavorit::Art::favorit);
    // The texts of a new favourite are present and empty, not absent. The difference reaches the
    // record, where an absent text has no field.
    for (const auto& field : f->texts()) EXPECT_EQ(field, std::optional<std::string_view>(""));
    EXPECT_TRUE(f->phoneNumbers().empty());
    EXPECT_EQ(f->nameComponents(), PersonNameComponents{});
    // Unlike a speed-dial key, a favourite without names sorts by an empty string and not by the
    // unknown text.
    EXPECT_EQ(f->sortString(), "");
    f->setText(VelistoFavorit::Field::firstName, "Ann");
    f->setText(VelistoFavorit::Field::lastName, "Lee");
    f->setText(VelistoFavorit::Field::displayAs, "Annie");
    // Called after the three texts are written, since it builds the name components from them; the
    // nickname comes from displayAs.
    f->fillNameComponents();
    EXPECT_EQ(f->nameComponents().nickname, "Annie");
    // Last name, first name and then the full name: "Lee" + "Ann" + "Ann Lee". The nickname
    // "Annie" does not enter into it.
    EXPECT_EQ(f->sortString(), "LeeAnnAnn Lee");

    struct Row {
        std::optional<std::string> imContact;
        bool handle;
    };
    // What decides is the "@" alone: "ann@" is enough for a handle although nothing follows it.
    // Spaces and capitals in the last row are kept as they are, without trimming or lower-casing.
    for (const Row& row : {Row{"", false}, Row{"ann", false}, Row{std::nullopt, false}, Row{"ann@", true},
                           Row{" Ann@Chat.Test ", true}}) {
        auto g = VelistoFavorit::make("1");
        g->setText(VelistoFavorit::Field::imContact, row.imContact);
        // An ASSERT and not an EXPECT, because the lines below dereference the handle.
        ASSERT_EQ(static_cast<bool>(g->storedIMHandle()), row.handle);
        if (row.handle) {
            EXPECT_EQ(g->storedIMHandle()->handle, *row.imContact);
            // Made from the address as it stands, so an edited address is the one used.
            g->setText(VelistoFavorit::Field::imContact, "other@chat.test");
            EXPECT_EQ(g->storedIMHandle()->handle, "other@chat.test");
        }
    }
}

TEST_F(ContactSourceTest, FavouriteDefaultNumberRules) {
    auto f = VelistoFavorit::make("7");
    f->addNumber("1", VelistoHandleLabel::simple(RawLabel::work), true);
    f->addNumber("2", VelistoHandleLabel::simple(RawLabel::mobile), false);
    // Written straight to the object, since addNumber() with the flag set would clear the other
    // default and the state could not arise that way.
    f->telefonnummern[1]->isDefault = true;  // two defaults, as a server may send
    // Keeps the old pointers, so that the test can tell a replaced entry from one edited in place.
    const auto before = f->phoneNumbers();
    // Adding a default number takes the flag from both earlier ones, so exactly one default
    // remains whatever the list looked like before.
    f->addNumber("3", VelistoHandleLabel::simple(RawLabel::privat), true);
    auto numbers = f->phoneNumbers();
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_FALSE(numbers[0]->isDefault);
    EXPECT_FALSE(numbers[1]->isDefault);
    EXPECT_TRUE(numbers[2]->isDefault);
    // Whoever still holds the old object does not see its flag change; only a fresh read shows the
    // new state. Handle and label are carried over to the replacement.
    EXPECT_NE(numbers[0], before[0]);  // replaced by new objects
    EXPECT_EQ(numbers[0]->handle, "1");
    EXPECT_EQ(numbers[0]->label, VelistoHandleLabel::simple(RawLabel::work));

    // Changing the default number keeps one entry in its place.
    f->update(numbers[2], "33", VelistoHandleLabel::simple(RawLabel::privat2), true);
    numbers = f->phoneNumbers();
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[2]->handle, "33");
    EXPECT_TRUE(numbers[2]->isDefault);

    // Without the flag the others stay untouched.
    const auto untouched = numbers[2];
    f->update(numbers[0], "11", VelistoHandleLabel::simple(RawLabel::work2), false);
    // Compares pointers: the third entry is still the same object, hence also still the default.
    EXPECT_EQ(f->phoneNumbers()[2], untouched);
    EXPECT_EQ(f->phoneNumbers()[0]->handle, "11");

    // Numbers not in the list: update appends, delete does nothing.
    auto stranger = PhoneNumber::phone("9", VelistoHandleLabel::simple(RawLabel::other));
    // The appended entry carries the new handle "99"; the stranger's own "9" does not enter the
    // list.
    f->update(stranger, "99", VelistoHandleLabel::simple(RawLabel::other), false);
    EXPECT_EQ(f->phoneNumbers().size(), 4u);
    EXPECT_EQ(f->phoneNumbers().back()->handle, "99");
    f->deleteNumber(stranger);
    EXPECT_EQ(f->phoneNumbers().size(), 4u);
    // The list was 11, 2, 33, 99. Removing the second closes the gap, so 33 moves up to index 1.
    f->deleteNumber(f->phoneNumbers()[1]);
    EXPECT_EQ(f->phoneNumbers().size(), 3u);
    EXPECT_EQ(f->phoneNumbers()[1]->handle, "33");
}

// A favourite only read keeps its numbers in one block: each read gives the
// same values as new objects, its record and request carry them, and a
// number operation edits the number read from the block (also after a
// read made before it). A free-text label does not pack.
TEST_F(ContactSourceTest, PackedFavouriteNumbers) {
    // Makes a new packed favourite on each call, because the first edit unpacks the numbers and
    // they stay unpacked. The three entries cover a fixed label, an unknown label without text and
    // a chat address, with the default flag on the middle one.
    const auto packed = [] {
        auto f = VelistoFavorit::make("12");
        f->telefonnummern = {PhoneNumber::phone("030 111", VelistoHandleLabel::simple(RawLabel::work)),
                             PhoneNumber::phone("0170 222", VelistoHandleLabel::unknown()),
                             PhoneNumber::imAdress("ann@chat.test", VelistoHandleLabel::simple(RawLabel::other))};
        f->telefonnummern[1]->isDefault = true;
        f->packNumbers();
        return f;
    };
    // Reads of a packed favourite give new objects, so pointers cannot be compared. The label is
    // reduced to fixed or not; its exact value is checked separately.
    const auto values = [](const std::vector<PhoneNumber::Ptr>& numbers) {
        std::vector<std::tuple<std::string, ContactHandleType, bool, bool>> out;
        for (const auto& n : numbers) out.emplace_back(n->handle, n->type, n->label.isSimple(), n->isDefault);
        return out;
    };
    const decltype(values({})) expected = {{"030 111", ContactHandleType::phoneNumber, true, false},
                                           {"0170 222", ContactHandleType::phoneNumber, false, true},
                                           {"ann@chat.test", ContactHandleType::imAdress, true, false}};

    auto f = packed();
    // After packing, the public list is empty although the favourite has three numbers. Code that
    // wants the numbers must ask phoneNumbers() and not look at telefonnummern.
    EXPECT_TRUE(f->telefonnummern.empty());
    EXPECT_EQ(values(f->phoneNumbers()), expected);
    EXPECT_NE(f->phoneNumbers()[0], f->phoneNumbers()[0]);
    EXPECT_EQ(f->phoneNumbers()[0]->label, VelistoHandleLabel::simple(RawLabel::work));
    EXPECT_TRUE(f->hasNumber("030 111"));
    EXPECT_EQ(values(VelistoFavorit::make(f->localSerializationModel())->phoneNumbers()), expected);
    // The same trip once more through JSON, so that the packed numbers are also shown to reach the
    // stored form.
    const auto stored = VelistoFavorit::LocalSerializationModel::fromJson(f->localSerializationModel().toJson());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(values(VelistoFavorit::make(stored.value())->phoneNumbers()), expected);
    const auto request = phoneBookPrivateRequest(*f);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->phoneNumbers.size(), 3u);
    EXPECT_EQ(request->phoneNumbers[1].number, "0170 222");
    EXPECT_TRUE(request->phoneNumbers[1].defaultNumber);

    // Edits by a number read before the first operation.
    auto read = f->phoneNumbers();
    // The object in read[0] is not part of the favourite, whose list was still packed when it was
    // read. The update has to find the matching entry and replace it; if it failed to, "030 999"
    // would be appended as a fourth number.
    f->update(read[0], "030 999", VelistoHandleLabel::simple(RawLabel::work2), true);
    auto numbers = f->phoneNumbers();
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0]->handle, "030 999");
    EXPECT_TRUE(numbers[0]->isDefault);
    EXPECT_FALSE(numbers[1]->isDefault);
    EXPECT_EQ(f->phoneNumbers()[2], numbers[2]);  // objects for good now
    f = packed();
    read = f->phoneNumbers();
    f->deleteNumber(read[1]);
    EXPECT_EQ(f->phoneNumbers().size(), 2u);
    EXPECT_EQ(f->phoneNumbers()[1]->handle, "ann@chat.test");
    // Several operations with the numbers of one read made while packed:
    // each edits its own number, not only the first, which unpacked them.
    f = packed();
    read = f->phoneNumbers();
    f->update(read[0], "030 999", VelistoHandleLabel::simple(RawLabel::work2), false);
    // By now the first update has unpacked the list, while read[2] still stems from the packed
    // state. It must match its entry all the same, or the list would grow to four.
    f->update(read[2], "bob@chat.test", VelistoHandleLabel::simple(RawLabel::other), false);
    numbers = f->phoneNumbers();
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0]->handle, "030 999");
    EXPECT_EQ(numbers[2]->handle, "bob@chat.test");
    f->deleteNumber(read[1]);
    ASSERT_EQ(f->phoneNumbers().size(), 2u);
    EXPECT_EQ(f->phoneNumbers()[1]->handle, "bob@chat.test");
    f = packed();
    // Same handle but another label, mobile instead of work, so it matches no entry and nothing is
    // deleted. The handle alone does not identify a number.
    f->deleteNumber(PhoneNumber::phone("030 111", VelistoHandleLabel::simple(RawLabel::mobile)));
    EXPECT_EQ(f->phoneNumbers().size(), 3u);
    // Added without the flag, so the default stays with the second number from the packed list.
    f->addNumber("040 3", VelistoHandleLabel::simple(RawLabel::privat), false);
    EXPECT_EQ(f->phoneNumbers().size(), 4u);
    EXPECT_TRUE(f->phoneNumbers()[1]->isDefault);

    auto free = VelistoFavorit::make("13");
    // unknown() without text packed fine above; here the label carries the text "Boat".
    // packNumbers() then leaves the list as it is, and reads hand out the stored object itself.
    free->telefonnummern = {PhoneNumber::phone("1", VelistoHandleLabel::unknown("Boat"))};
    free->packNumbers();
    ASSERT_EQ(free->telefonnummern.size(), 1u);
    EXPECT_EQ(free->phoneNumbers()[0], free->telefonnummern[0]);
}

// A record's texts in one block: absent and empty stay apart, a write
// changes one text only (also one taken from the block itself, and past the
// 64 KiB of the narrow table and back), and a copy is a value of its own.
TEST(PackedTextsTest, OneBlockKeepsEachTextThroughWritesAndCopies) {
    PackedTexts<3> texts;
    for (std::size_t at = 0; at < 3; ++at) EXPECT_EQ(texts.get(at), std::nullopt);
    // Writing an empty text turns this place from absent to present, and place 0 must stay absent
    // beside it.
    texts.set(1, "");
    EXPECT_EQ(texts.get(0), std::nullopt);
    EXPECT_EQ(texts.get(1), std::optional<std::string>(""));
    texts.set(0, "abc");
    texts.set(2, "xyz");
    // The view points into the very block that set() is about to rewrite. The text has to be taken
    // over before the old block is changed or released, or place 0 would receive garbage.
    texts.set(0, texts.view(2));
    EXPECT_EQ(texts.all(), (PackedTexts<3>::Texts{"xyz", "", "xyz"}));

    const std::string large(70000, 'a');
    // 70000 bytes do not fit offsets of 16 bits, so the block changes to its wide form here. The
    // small texts on both sides must come through the change.
    texts.set(1, large);
    EXPECT_EQ(texts.all(), (PackedTexts<3>::Texts{"xyz", large, "xyz"}));
    PackedTexts<3> copy = texts;
    // Shrinks the original back under the limit after the copy was taken. The copy still has the
    // long text, so the two share no storage that a write could reach.
    texts.set(1, std::nullopt);
    EXPECT_EQ(texts.all(), (PackedTexts<3>::Texts{"xyz", std::nullopt, "xyz"}));
    EXPECT_EQ(copy.get(1), large);
    EXPECT_FALSE(copy == texts);
    copy.set(1, std::nullopt);
    // Equality goes by the texts: both arrived at the same three values after separate writes.
    EXPECT_TRUE(copy == texts);
}

TEST_F(ContactSourceTest, FavouriteRecords) {
    auto f = VelistoFavorit::make("42");
    f->setText(VelistoFavorit::Field::firstName, "Ann");
    // Absent against empty: lastName gets no field in the JSON, while notes, set to "", is written
    // as an empty text. Reading back must restore the same difference.
    f->setText(VelistoFavorit::Field::lastName, std::nullopt);
    f->setText(VelistoFavorit::Field::notes, "");
    f->setText(VelistoFavorit::Field::email, "ann@example.test");
    f->addNumber("030 1234567", VelistoHandleLabel::simple(RawLabel::mobile), true);
    const Json json = f->localSerializationModel().toJson();
    EXPECT_FALSE(json.contains("lastName"));
    EXPECT_EQ(json.at("notes"), "");
    auto model = VelistoFavorit::LocalSerializationModel::fromJson(json);
    ASSERT_TRUE(model);
    auto back = VelistoFavorit::make(model.value());
    EXPECT_EQ(back->uniqueIdentifier(), "42");
    EXPECT_EQ(back->lastName(), std::nullopt);
    EXPECT_EQ(back->notes(), std::optional<std::string>(""));
    EXPECT_EQ(back->email(), "ann@example.test");
    // With the last name absent the display name is the first name alone, without a trailing
    // space.
    EXPECT_EQ(back->displayName(), "Ann");
    ASSERT_EQ(back->phoneNumbers().size(), 1u);
    EXPECT_TRUE(back->phoneNumbers()[0]->isDefault);
    EXPECT_EQ(back->localSerializationModel().toJson(), json);

    Json search = json;
    search["art"] = 1;
    EXPECT_EQ(VelistoFavorit::make(VelistoFavorit::LocalSerializationModel::fromJson(search).value())->art,
              VelistoFavorit::Art::search);
    // Each change breaks one thing in a valid record: a kind out of range, a missing field, a
    // field of the wrong type, or a flag missing inside a number. One bad number is enough to
    // refuse the whole favourite.
    for (auto change : std::vector<std::function<void(Json&)>>{
             [](Json& j) { j["art"] = 2; }, [](Json& j) { j.erase("telefonnummern"); },
             [](Json& j) { j.erase("uniqueIdentifier"); }, [](Json& j) { j.erase("art"); },
             [](Json& j) { j["city"] = 5; }, [](Json& j) { j["telefonnummern"] = Json::object(); },
             [](Json& j) { j["telefonnummern"][0].erase("isDefault"); }}) {
        // Each change works on its own copy, so the faults do not add up and a failure points at
        // one cause.
        Json bad = json;
        change(bad);
        EXPECT_FALSE(VelistoFavorit::LocalSerializationModel::fromJson(bad)) << bad.dump();
    }

    EXPECT_EQ(allServerNumberTypes().size(), 25u);
    EXPECT_EQ(label(ServerNumberType::unknown), VelistoHandleLabel::unknown());
    EXPECT_EQ(label(ServerNumberType::standard), VelistoHandleLabel::simple(RawLabel::standard));
    EXPECT_EQ(label(ServerNumberType::auto_), VelistoHandleLabel::simple(RawLabel::auto_));
    EXPECT_EQ(label(ServerNumberType::intern), VelistoHandleLabel::simple(RawLabel::intern));
    EXPECT_FALSE(serverNumberTypeFromRawValue(25));
    // Ties two lists together by position: the server type at index i must have the label at index
    // i. A case inserted in one list and not in the other shifts the pairs after it and fails
    // here.
    for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(label(allServerNumberTypes()[i]), VelistoHandleLabel::allCases()[i]);
}

// A participant reads a sort string made of its name parts from the names
// themselves: whatever the order, a later name write, a sort string of
// other text or a read back from the list cache, the sort string is the
// one last given.
TEST_F(ContactSourceTest, ParticipantSortStringStaysAsGiven) {
    struct Row {
        const char* sort;
        std::optional<std::string_view> first, last;
    };
    // The rows cover both ways to join the names, a joint with a space that is neither of them, a
    // single name, no names at all, unrelated text, and "AnnAnn", where both orders read the same.
    for (const Row& row : {Row{"LeeAnn", "Ann", "Lee"}, Row{"AnnLee", "Ann", "Lee"}, Row{"Ann Lee", "Ann", "Lee"},
                           Row{"Lee", std::nullopt, "Lee"}, Row{"", std::nullopt, std::nullopt},
                           Row{"Reception", std::nullopt, std::nullopt}, Row{"AnnAnn", "Ann", "Ann"}}) {
        SCOPED_TRACE(row.sort);
        // The sort string is given while the names are still absent, so setTexts() has to leave it
        // as it reads even when it now matches the names.
        auto p = Participant::make(1, {}, row.sort);
        p->setTexts({row.first, row.last, std::nullopt, std::nullopt});
        EXPECT_EQ(p->sortString(), row.sort);
        // In the first row the names go from Ann and Lee to Bo and none. A sort string still read
        // from the names would become "Bo", so "LeeAnn" must be put aside before the name is
        // overwritten.
        p->setText(Participant::Field::firstName, "Bo");
        p->setText(Participant::Field::lastName, std::nullopt);
        EXPECT_EQ(p->sortString(), row.sort) << "a name written later keeps the sort string";
        const Json json = p->localSerializationModel().toJson();
        // The record carries the sort string as full text, however the participant holds it, so a
        // reader of the record needs no knowledge of the names.
        EXPECT_EQ(json.at("sortString"), row.sort);
        auto read = Participant::make(Participant::LocalSerializationModel::fromJson(json).value());
        EXPECT_EQ(read->sortString(), row.sort);
        EXPECT_EQ(read->localSerializationModel().toJson(), json);
    }
    auto p = Participant::make(2, {}, "");
    p->setTexts({"Ann", "Lee", std::nullopt, std::nullopt});
    // Switches one participant from one name order to the other, then to unrelated text and to
    // empty, so that nothing of the previous form is left behind.
    for (const char* sort : {"AnnLee", "LeeAnn", "Zed", ""}) {
        p->setSortString(sort);
        EXPECT_EQ(p->sortString(), sort);
    }
}

// A sort string of other text, numbers of a free-text label and a chat
// handle of another shape share one rare part of the record: letting go of
// any one of them keeps the others.
TEST_F(ContactSourceTest, ParticipantRarePartsOutliveEachOther) {
    const auto freeText = PhoneNumber::phone("7001", VelistoHandleLabel::unknown("desk"));
    const auto odd = PhoneNumber::imAdress("ann@chat.test", VelistoHandleLabel::unknown("work"));
    const auto usual = PhoneNumber::phone("7002", VelistoHandleLabel::simple(RawLabel::intern));
    enum class Drop { sort, numbers, chat };
    for (const Drop drop : {Drop::sort, Drop::numbers, Drop::chat}) {
        SCOPED_TRACE(static_cast<int>(drop));
        // Sets up the three rare values together: a sort string that no join of the names yields,
        // a number with a free-text label and a chat handle whose label is free text too.
        auto p = Participant::make(3, {freeText}, "Reception");
        p->setTexts({"Ann", "Lee", std::nullopt, std::nullopt});
        p->setIMHandle(odd);
        switch (drop) {
            // "AnnLee" can be read from the names, so the separately held sort string is no longer
            // needed.
            case Drop::sort: p->setSortString("AnnLee"); break;
            case Drop::numbers: p->setNumbers({usual}); break;
            // Writes the same address as before, yet as a plain text. This replaces the handle and
            // its label "work", which is how the check below can tell that the odd one is gone.
            case Drop::chat: p->setText(Participant::Field::imAddress, "ann@chat.test"); break;
        }
        EXPECT_EQ(p->sortString(), drop == Drop::sort ? "AnnLee" : "Reception");
        const auto numbers = p->phoneNumbers();
        ASSERT_EQ(numbers.size(), 1u);
        EXPECT_EQ(numbers[0]->handle, drop == Drop::numbers ? "7002" : "7001");
        EXPECT_EQ(numbers[0]->label.unknownText(), drop == Drop::numbers ? std::nullopt : std::optional<std::string>("desk"));
        const auto chat = p->storedIMHandle();
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->label.unknownText(), drop == Drop::chat ? std::nullopt : std::optional<std::string>("work"));
        // The record read back from the list cache is the same.
        const Json json = p->localSerializationModel().toJson();
        EXPECT_EQ(Participant::make(Participant::LocalSerializationModel::fromJson(json).value())
                      ->localSerializationModel()
                      .toJson(),
                  json);
    }
}

TEST_F(ContactSourceTest, ParticipantIdentityAndRecords) {
    for (auto [id, identifier] : std::vector<std::pair<std::int64_t, std::string>>{
             {0, "Partipant-0"}, {42, "Partipant-42"}, {-7, "Partipant--7"}}) {
        auto p = Participant::make(id, {}, "");
        EXPECT_EQ(p->uniqueIdentifier(), identifier);
        // The identifier is fixed when the participant is made; writing participantID afterwards
        // does not change it. For id -7 the minus sign follows the dash, hence the two dashes.
        p->participantID = 99;
        EXPECT_EQ(p->uniqueIdentifier(), identifier);
    }
    // The smallest record that is accepted. Optional fields that are missing come back as absent
    // or null, and writing the participant out again must not add them.
    const Json bare = Json::parse(R"({"phoneNumbers":[],"sortString":"","participantID":5})");
    auto model = Participant::LocalSerializationModel::fromJson(bare);
    ASSERT_TRUE(model);
    auto p = Participant::make(model.value());
    EXPECT_EQ(p->firstName(), std::nullopt);
    EXPECT_EQ(p->storedIMHandle(), nullptr);
    EXPECT_TRUE(p->phoneNumbers().empty());
    EXPECT_EQ(p->nameComponents(), PersonNameComponents{});
    EXPECT_EQ(p->displayName(), L10n::unknown());
    EXPECT_EQ(p->localSerializationModel().toJson(), bare);

    auto full = Participant::make(8, {PhoneNumber::phone("201", VelistoHandleLabel::simple(RawLabel::intern))}, "LeeAnn");
    full->setTexts({"Ann", "Lee", "ann@example.test", "ann@chat.test"});
    const Json json = full->localSerializationModel().toJson();
    auto rebuilt = Participant::make(Participant::LocalSerializationModel::fromJson(json).value());
    EXPECT_EQ(rebuilt->uniqueIdentifier(), "Partipant-8");
    EXPECT_EQ(rebuilt->displayName(), "Ann Lee");
    EXPECT_EQ(rebuilt->storedIMHandle()->handle, "ann@chat.test");
    EXPECT_EQ(rebuilt->localSerializationModel().toJson(), json);
    EXPECT_TRUE(rebuilt->hasInternalNumber("201"));
    // The number must match as a whole; "20" is just the beginning of "201" and does not count.
    EXPECT_FALSE(rebuilt->hasInternalNumber("20"));

    // Stored numbers and chat handles of every shape read back byte for
    // byte: kinds, fixed and free-text labels, default flags, empty texts.
    for (const char* stored : {
             R"({"firstName":"","phoneNumbers":[{"handle":"","label":{"unknown":null},"type":1,"isDefault":true},)"
             R"({"handle":"030 1","label":{"raw":"main"},"type":0,"isDefault":false}],)"
             R"("storedIMHandle":{"handle":"","label":{"unknown":null},"type":1,"isDefault":false},"sortString":"","participantID":1})",
             R"({"phoneNumbers":[{"handle":"201","label":{"raw":"intern"},"type":0,"isDefault":false},)"
             R"({"handle":"202","label":{"unknown":"Desk"},"type":0,"isDefault":false}],)"
             R"("storedIMHandle":{"handle":"a@chat.test","label":{"raw":"work"},"type":1,"isDefault":false},"sortString":"x","participantID":2})",
             R"({"email":"e","phoneNumbers":[],"storedIMHandle":{"handle":"a@chat.test","label":{"unknown":null},"type":0,)"
             R"("isDefault":true},"sortString":"","participantID":3})"}) {
        const Json json = Json::parse(stored);
        auto read = Participant::make(Participant::LocalSerializationModel::fromJson(json).value());
        EXPECT_EQ(read->localSerializationModel().toJson().dump(), json.dump());
        // A second read is the same again: the objects made at a read are not kept.
        EXPECT_EQ(read->localSerializationModel().toJson().dump(), json.dump());
    }

    // One fault per record: the three required fields missing in turn, an id given as text, and a
    // chat handle that is a bare string instead of an object.
    for (const char* bad : {R"({"sortString":"","participantID":5})", R"({"phoneNumbers":[],"participantID":5})",
                            R"({"phoneNumbers":[],"sortString":""})", R"({"phoneNumbers":[],"sortString":"","participantID":"5"})",
                            R"({"phoneNumbers":[],"sortString":"","participantID":5,"storedIMHandle":"a@b"})"}) {
        EXPECT_FALSE(Participant::LocalSerializationModel::fromJson(Json::parse(bad))) << bad;
    }
    // The tolerant side: null in an optional field is accepted, and a field the reader does not
    // know, here "extra", does not make the record fail.
    EXPECT_TRUE(Participant::LocalSerializationModel::fromJson(
        Json::parse(R"({"phoneNumbers":[],"sortString":"","participantID":5,"firstName":null,"extra":1})")));
}

}  // namespace
