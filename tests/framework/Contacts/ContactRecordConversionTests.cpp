// The contact models from and to the PBX's REST records, against golden
// record fixtures decoded and encoded by the REST module's own coder.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ContactsTestSupport.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "testsupport/TestPaths.h"

using namespace framework;

namespace {

// The whole file comes back byte for byte, line ends included. ASSERT_TRUE needs a void function,
// so a file that can't be opened is recorded with EXPECT_TRUE and the caller goes on with an empty
// string.
std::string fixture(const std::string& name) {
    std::ifstream in(testsupport::sourcePath(CONTACTS_FIXTURES).string() + "/" + name);
    EXPECT_TRUE(in) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}


class ContactRecordConversionTest : public contactstest::ContactsFixture {};

TEST_F(ContactRecordConversionTest, QuickDiallingRecordsBecomeKeys) {
    auto records = velisto::decodeList<velisto::QuickDiallingResponseDTO>(fixture("quick-diallings.json"));
    ASSERT_TRUE(records.ok());
    std::vector<Kurzwahl::Ptr> keys;
    for (const auto& record : records.value()) keys.push_back(makeKurzwahl(record));
    const auto& reception = *keys[0];
    EXPECT_EQ(reception.uniqueIdentifier(), "Kzw3kzw201");
    EXPECT_EQ(reception.name(), "Reception");
    EXPECT_EQ(reception.sortString(), "Reception");
    EXPECT_TRUE(reception.isIntern);
    EXPECT_TRUE(reception.dialNow);
    EXPECT_EQ(reception.estimatedEmail(), "reception@example.test");
    // Fatal on a wrong count, because the next line indexes the second number.
    ASSERT_EQ(reception.phoneNumbers().size(), 2u);
    EXPECT_EQ(reception.phoneNumbers()[1]->handle, "030 1234201");
    EXPECT_EQ(keys[0]->storedIMHandle()->handle, "ctx201@chat.example.test");
    EXPECT_FALSE(keys[1]->storedIMHandle());
    EXPECT_EQ(keys[1]->phoneNumbers().size(), 1u);
    // Reception is the fixture's first record, yet Pizza leads after sorting, so a sort that
    // merely kept the list's order would fail here.
    EXPECT_EQ(sortedByButtonID(keys).front()->name(), "Pizza");
    EXPECT_EQ(generateNewButtonId(keys), 2);
}

TEST_F(ContactRecordConversionTest, PrivatePhoneBookEntryBothWays) {
    auto entry = velisto::decode<velisto::PhoneBookPrivateResponseDTO>(fixture("phonebook-private.json"));
    ASSERT_TRUE(entry.ok());
    auto favorit = makeFavorit(entry.value());
    EXPECT_EQ(favorit->uniqueIdentifier(), "42");
    EXPECT_EQ(favorit->displayName(), "Ann Lee");
    EXPECT_EQ(favorit->nameComponents().nickname, "Annie");
    // Family name, given name and display name run together without a separator: "Lee" + "Ann" +
    // "Ann Lee".
    EXPECT_EQ(favorit->sortString(), "LeeAnnAnn Lee");
    EXPECT_EQ(favorit->email(), "ann@example.test");
    EXPECT_EQ(favorit->storedIMHandle()->handle, "ann@chat.example.test");
    const auto numbers = favorit->phoneNumbers();
    ASSERT_EQ(numbers.size(), 5u);
    EXPECT_EQ(numbers[0]->label, VelistoHandleLabel::simple(RawLabel::work));
    EXPECT_EQ(numbers[1]->label, VelistoHandleLabel::simple(RawLabel::mobile2));
    // The default number sits second: the flag does not move it to the front.
    EXPECT_TRUE(numbers[1]->isDefault);
    EXPECT_EQ(numbers[2]->label, VelistoHandleLabel::simple(RawLabel::main));
    EXPECT_EQ(numbers[3]->label, VelistoHandleLabel::unknown());
    EXPECT_EQ(numbers[4]->label, VelistoHandleLabel::simple(RawLabel::auto_));

    auto request = phoneBookPrivateRequest(*favorit);
    ASSERT_TRUE(request);
    auto body = velisto::encode(*request);
    ASSERT_TRUE(body.ok());
    // The text is compared byte for byte, so key order and spacing count too. The encoder ends
    // without a line break while the fixture file has one, hence the added "\n".
    EXPECT_EQ(body.value() + "\n", fixture("phonebook-private-request.json"));
    // The identifier is held as the text "42" and parsed back into a number here.
    EXPECT_EQ(phoneBookEntryId(*favorit), 42);

    // Labels without a server type of their own go out as "UNKNOWN".
    for (const auto& l : {VelistoHandleLabel::simple(RawLabel::standard), VelistoHandleLabel::simple(RawLabel::display), VelistoHandleLabel::simple(RawLabel::external),
                          VelistoHandleLabel::unknown("Desk"), VelistoHandleLabel::unknown()}) {
        // This direction loses information: five different labels, even one with the text "Desk",
        // share one server type, so the type alone cannot bring them back.
        EXPECT_EQ(phoneBookNumberType(l), velisto::PhoneBookNumberTypeModel::unknown);
    }
    // Label to server type and back must give the same label, from the second case on. A label
    // added to allCases therefore needs a server type of its own, or an exception like the one for
    // standard.
    for (std::size_t i = 1; i < VelistoHandleLabel::allCases().size(); ++i) {
        const auto& l = VelistoHandleLabel::allCases()[i];
        // Standard goes out as unknown, as checked above, so it cannot come back as itself.
        if (l == VelistoHandleLabel::simple(RawLabel::standard)) continue;
        EXPECT_EQ(label(phoneBookNumberType(l)), l) << i;
    }
}

TEST_F(ContactRecordConversionTest, WriteBackNeedsEveryTextField) {
    auto favorit = VelistoFavorit::make("");
    EXPECT_TRUE(phoneBookPrivateRequest(*favorit));  // a new favourite holds empty texts
    // The empty identifier is no number, yet the request above is still made: building it does not
    // depend on the id.
    EXPECT_EQ(phoneBookEntryId(*favorit), std::nullopt);
    for (auto field : {VelistoFavorit::Field::firstName, VelistoFavorit::Field::notes, VelistoFavorit::Field::imContact,
                       VelistoFavorit::Field::postalCode}) {
        // A new favourite each turn, so that exactly one text is missing. An empty text is
        // accepted, but a single nullopt is enough to refuse the whole request.
        auto f = VelistoFavorit::make("12");
        f->setText(field, std::nullopt);
        EXPECT_FALSE(phoneBookPrivateRequest(*f));
    }
    // The whole text must be a number that fits: "12a" does not pass as 12, a sign needs digits, a
    // leading blank is refused, and the twenty nines exceed even an unsigned 64-bit integer.
    for (const char* id : {"12a", "-", " 12", "99999999999999999999"}) {
        EXPECT_EQ(phoneBookEntryId(*VelistoFavorit::make(id)), std::nullopt) << id;
    }
    EXPECT_EQ(phoneBookEntryId(*VelistoFavorit::make("-5")), -5);
}

TEST_F(ContactRecordConversionTest, GlobalPhoneBookEntryKeepsNoEmail) {
    auto entry = velisto::decode<velisto::PhoneBookGlobalResponseDTO>(fixture("phonebook-global.json"));
    ASSERT_TRUE(entry.ok());
    auto favorit = makeFavorit(entry.value());
    EXPECT_EQ(favorit->uniqueIdentifier(), "900");
    // The email is present but empty, which differs from nullopt.
    EXPECT_EQ(favorit->email(), std::optional<std::string>(""));
    EXPECT_EQ(favorit->displayName(), "Bob Stone");
    EXPECT_EQ(favorit->city(), "Hamburg");
    ASSERT_EQ(favorit->phoneNumbers().size(), 1u);
    EXPECT_EQ(favorit->phoneNumbers()[0]->label, VelistoHandleLabel::simple(RawLabel::faxWork));
    EXPECT_TRUE(favorit->phoneNumbers()[0]->isDefault);
    EXPECT_FALSE(favorit->storedIMHandle());
}

TEST_F(ContactRecordConversionTest, ParticipantEntries) {
    auto entries = velisto::decodeList<velisto::ParticipantResponseDTO>(fixture("participants.json"));
    ASSERT_TRUE(entries.ok());
    auto ann = makeParticipant(entries.value()[0]);
    EXPECT_EQ(ann->uniqueIdentifier(), "Partipant-17");
    EXPECT_EQ(ann->sortString(), "LeeAnn");
    EXPECT_EQ(ann->email(), "ann@example.test");
    EXPECT_EQ(ann->storedIMHandle()->handle, "ctx201@chat.example.test");
    EXPECT_EQ(ann->storedIMHandle()->type, ContactHandleType::imAdress);
    const auto numbers = ann->phoneNumbers();
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0]->label, VelistoHandleLabel::simple(RawLabel::intern));
    EXPECT_EQ(numbers[1]->label, VelistoHandleLabel::simple(RawLabel::external));
    EXPECT_EQ(numbers[2]->label, VelistoHandleLabel::simple(RawLabel::display));
    // The number is looked up in its comparison form, since the raw text could be missed merely
    // for its spelling and the check would then prove nothing.
    EXPECT_EQ(ann->allCompareHandles().count(formatter->comparisonForm("030 1234000")), 0u);

    // The sort order is set on the class, not on a record, so it outlasts this test unless put
    // back. No fatal assertion stands between the two calls, and the robot's sort string is read
    // only after familyName is back.
    ContactSort::setSortOrder(ContactSort::Order::givenName);
    auto robot = makeParticipant(entries.value()[1]);
    ContactSort::setSortOrder(ContactSort::Order::familyName);
    // The id follows the prefix "Partipant-" with its own sign, so -3 gives two hyphens.
    EXPECT_EQ(robot->uniqueIdentifier(), "Partipant--3");
    EXPECT_EQ(robot->sortString(), "Robot");
    EXPECT_EQ(robot->displayName(), "Robot");
    EXPECT_FALSE(robot->storedIMHandle());
    EXPECT_FALSE(robot->messageable());
}

}  // namespace
