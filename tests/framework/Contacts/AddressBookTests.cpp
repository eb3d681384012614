// The address book on a vCard folder: reading the fixtures, skipping a
// malformed file, pictures, the access states of a load, and saving a card.

#include <gtest/gtest.h>

#include <filesystem>

#include "ContactIndexTestSupport.h"
#include "platform/Base64.h"
#include "testsupport/TestPaths.h"

namespace {

using framework::AdressBookConnector;
using framework::CNAuthorizationStatus;
using framework::LocalContact;

// Loads contacts from a folder of vCard files through AdressBookConnector, and writes and rereads
// one card through an AddressBook of its own. Each test starts with a copy of the fixture cards
// and access granted; a test that needs another access state changes addressBookStatus, which an
// installed book asks for through a callback. Refusals reach the completion before the load call
// returns, while granted loads arrive later through the loop, so those tests have to run it.
class AddressBookTest : public contactstest::IndexFixture {
protected:
    void SetUp() override {
        IndexFixture::SetUp();
        // Works on a copy, so tests can add cards or empty the folder without touching the source
        // tree.
        std::filesystem::copy(testsupport::sourcePath(CONTACTS_FIXTURES) / "addressbook", addressBookFolder,
                              std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
        addressBookStatus = CNAuthorizationStatus::authorized;
    }
    // Gives null when no contact has the id; of several with the same id the first wins.
    LocalContact::Ptr find(const std::vector<LocalContact::Ptr>& contacts, const std::string& id) {
        for (const auto& c : contacts)
            if (c->uniqueIdentifier() == id) return c;
        return nullptr;
    }
    void installPrompt(std::function<void(std::function<void()>)> prompt) {
        framework::AddressBook::Options book;
        book.folder = addressBookFolder;
        // Read at each call instead of once, so a status stored by the prompt is seen by the load
        // that asked. The callback holds the fixture, so the book must not be asked after the test
        // has ended.
        book.status = [this] { return addressBookStatus.load(); };
        book.prompt = std::move(prompt);
        framework::AddressBook::install(std::make_shared<framework::AddressBook>(book));
    }
};

TEST_F(AddressBookTest, FixturesBecomeContactsAndAMalformedFileIsSkipped) {
    const auto contacts = AdressBookConnector::loadLocalContactsIgnoringAuthorization().value();
    // The malformed file costs only its own card: the load as a whole still succeeds, and the skip
    // is logged once.
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(log->count("Skipping address-book file 03-malformed.vcf"), 1);

    const auto anna = find(contacts, "anna");
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->nameComponents().familyName, "Berger");
    EXPECT_EQ(anna->nameComponents().namePrefix, "Dr.");
    EXPECT_EQ(anna->nameComponents().nickname, "Anni");
    EXPECT_EQ(anna->company(), "Example GmbH");
    const auto numbers = anna->phoneNumbers();
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0]->handle, "+49 30 1234567");
    EXPECT_EQ(numbers[0]->label.unknownText(), "mobile");
    EXPECT_EQ(numbers[1]->label.unknownText(), "home");
    // A folded vCard line goes on in the next line after a leading blank; the number has to come
    // back in one piece.
    EXPECT_EQ(numbers[2]->handle, "0171 234");  // folded line
    EXPECT_EQ(numbers[2]->label.unknownText(), "");
    // The first of two Jabber addresses.
    ASSERT_TRUE(anna->storedIMHandle());
    EXPECT_EQ(anna->storedIMHandle()->handle, "anna@chat.example.test");
    EXPECT_EQ(anna->storedIMHandle()->type, framework::ContactHandleType::imAdress);

    // No UID: file name and position; no ORG; only a SIP address.
    const auto bernd = find(contacts, "02-two-cards.vcf#0");
    ASSERT_TRUE(bernd);
    EXPECT_EQ(bernd->company(), "");
    EXPECT_EQ(bernd->phoneNumbers().at(0)->handle, "+49-89-4711");
    EXPECT_EQ(bernd->phoneNumbers().at(0)->label.unknownText(), "work");
    EXPECT_EQ(bernd->storedIMHandle(), nullptr);
    EXPECT_TRUE(find(contacts, "carla"));
}

TEST_F(AddressBookTest, PicturesAreReadOnDemandAndBounded) {
    const std::vector<std::uint8_t> big = [] {
        std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        // resize counts the eight leading bytes too, so the picture is exactly 1024 bytes over the
        // limit.
        bytes.resize(LocalContact::kMaxImageBytes + 1024, 0);
        return bytes;
    }();
    ASSERT_TRUE(testsupport::writeTextFile(addressBookFolder / "04-big.vcf",
                                           "BEGIN:VCARD\nUID:big\nN:Gross;Gerd;;;\nPHOTO;ENCODING=b;TYPE=PNG:" +
                                               platform::base64Encode(big) + "\nEND:VCARD\n"));
    const auto contacts = AdressBookConnector::loadLocalContactsIgnoringAuthorization().value();
    const auto anna = find(contacts, "anna");
    EXPECT_EQ(anna->contentModeForImage(), framework::ContentMode::scaleAspectFit);
    EXPECT_EQ(anna->image()->size(), 8u);
    // One line after both calls above: asking for the content mode must not log a size as well.
    EXPECT_EQ(log->count("Size: 8"), 1);

    // Drops anna's line, so that the count of 0 below speaks for these three contacts alone.
    log->clear();
    for (const char* id : {"02-two-cards.vcf#0", "big", "carla"}) {  // empty photo, oversized, none
        EXPECT_FALSE(find(contacts, id)->image()) << id;
        EXPECT_EQ(find(contacts, id)->contentModeForImage(), framework::ContentMode::center) << id;
    }
    EXPECT_EQ(log->count("Size: "), 0);
}

TEST_F(AddressBookTest, LoadAnswersByAccessState) {
    struct Row {
        CNAuthorizationStatus status;
        bool request;
        std::optional<CNAuthorizationStatus> answer;  // what the prompt stores; none: no prompt asked
        bool granted;
        bool onMainQueue;
    };
    using S = CNAuthorizationStatus;
    // Only authorized gives contacts, and limited counts as no access. A prompt appears only when
    // the status is notDetermined and the caller asks for it; denied and restricted are final even
    // with request set.
    for (const Row& row : {Row{S::notDetermined, false, std::nullopt, false, false},
                           Row{S::notDetermined, true, S::denied, false, false},
                           Row{S::notDetermined, true, S::authorized, true, true},
                           Row{S::denied, true, std::nullopt, false, false},
                           Row{S::restricted, true, std::nullopt, false, false},
                           Row{S::limited, false, std::nullopt, false, false},
                           Row{S::authorized, false, std::nullopt, true, true}}) {
        addressBookStatus = row.status;
        int prompts = 0;
        installPrompt([&](std::function<void()> answered) {
            ++prompts;
            // answered carries no result, so the outcome can only be learned from the status,
            // which has to be stored before the call.
            addressBookStatus = *row.answer;
            answered();
        });
        // Asked before the load, so the row whose prompt will grant access still expects false
        // here.
        EXPECT_EQ(AdressBookConnector::hasPermission(), row.status == S::authorized);
        int calls = 0;
        std::optional<std::vector<LocalContact::Ptr>> result;
        bool ok = false;
        AdressBookConnector::loadLocalAdressBookWithCompletion(row.request, [&](auto contacts, bool granted) {
            ++calls;
            result = std::move(contacts);
            ok = granted;
        });
        // A refusal has already called back by now. A grant must not have: its contacts are still
        // to come through the loop.
        EXPECT_EQ(calls, row.onMainQueue ? 0 : 1) << static_cast<int>(row.status);
        if (row.onMainQueue) {
            // The completion writes to locals of this round by reference, so it has to run before
            // the round ends.
            EXPECT_TRUE(loop->runUntil([&] { return calls == 1; }));
        }
        EXPECT_EQ(ok, row.granted);
        EXPECT_EQ(result.has_value(), row.granted);
        EXPECT_EQ(prompts, row.answer ? 1 : 0);
    }
}

TEST_F(AddressBookTest, NoPromptMeansNotGrantedAndAnEmptyBookIsEmpty) {
    addressBookStatus = CNAuthorizationStatus::notDetermined;
    // Starts as true, so the false below proves that the completion ran, and did so before the
    // call returned.
    bool granted = true;
    AdressBookConnector::loadLocalAdressBookWithCompletion(true, [&](auto, bool g) { granted = g; });
    EXPECT_FALSE(granted);

    addressBookStatus = CNAuthorizationStatus::authorized;
    std::filesystem::remove_all(addressBookFolder);
    // Made again at once, so the load meets an empty folder and not a missing one.
    std::filesystem::create_directories(addressBookFolder);
    std::optional<std::vector<LocalContact::Ptr>> result;
    AdressBookConnector::loadLocalAdressBookWithCompletion(false, [&](auto contacts, bool g) {
        granted = g;
        result = std::move(contacts);
    });
    // An empty result still sets the optional, which tells an empty book from a completion that
    // has not run.
    EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(granted);
    EXPECT_TRUE(result->empty());
}

// A saved contact reads back as it was, separators and line breaks in its
// texts included; an identifier that is no plain file name is refused.
TEST_F(AddressBookTest, ASavedContactReadsBackAndOnlyPlainIdentifiersNameFiles) {
    // A book apart from the installed one, with neither status nor prompt. The test does not
    // create the folder; save has to.
    framework::AddressBook book({addressBookFolder / "saved", {}, {}});
    framework::AddressBookRecord contact;
    contact.identifier = "c-1_x";
    // Semicolon, comma and backslash have a meaning in vCard text and must be escaped when
    // written. The literal holds a single backslash, and a single one has to come back.
    contact.name.familyName = "Berg; Sohn, \\ GmbH";
    contact.name.givenName = "Two\nLines";
    contact.organization = "A;B";
    contact.phoneNumbers = {{"0301", "home"}, {"0172", "mobile"}, {"05", "work fax"}, {"06", "Oma"}};
    ASSERT_TRUE(book.save(contact));
    const auto read = book.enumerateAll();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].identifier, "c-1_x");
    EXPECT_EQ(read[0].name.familyName, contact.name.familyName);
    EXPECT_EQ(read[0].name.givenName, contact.name.givenName);
    EXPECT_EQ(read[0].organization, "A;B");
    ASSERT_EQ(read[0].phoneNumbers.size(), 4u);
    const std::vector<std::string> labels{read[0].phoneNumbers[0].labelText, read[0].phoneNumbers[1].labelText,
                                          read[0].phoneNumbers[2].labelText, read[0].phoneNumbers[3].labelText};
    // "Oma" is no label the card format keeps here: its number survives, its label reads back
    // empty.
    EXPECT_EQ(labels, (std::vector<std::string>{"home", "mobile", "work fax", ""}));

    for (const char* bad : {"", "../x", "a/b", ".hidden", "a b"}) {
        // Only the identifier changes, so a refusal can have no other cause than the name.
        contact.identifier = bad;
        const auto refused = book.save(contact);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().code, EINVAL) << bad;
    }
    // Just the first card is there: no refused save left a file behind, not even a partial one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(addressBookFolder / "saved"),
                            std::filesystem::directory_iterator{}),
              1);
    // Where "../x" would have ended up, one level above the book's folder.
    EXPECT_FALSE(std::filesystem::exists(addressBookFolder / "x.vcf"));
}

}  // namespace
