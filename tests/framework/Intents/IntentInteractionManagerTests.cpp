// Contacts, statuses and do-not-disturb as the assistant's objects.

#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>

#include "testsupport/ProcessStatus.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Intents/IntentInteractionManager.h"
#include "framework/Intents/PersonPictureProvider.h"
#include "framework/Intents/PersonManager.h"
#include "framework/L10n/L10n.h"
#include "testsupport/TempDir.h"
#include "../DazErer/ChatLogCapture.h"

namespace {

using namespace framework;
namespace L = INPersonHandleLabel;

// A contact whose parts the tests set directly. The identifier is the same for every instance, so
// tests that need to tell contacts apart have to do it by name.
class TestContact final : public Contact {
public:
    PersonNameComponents name;
    std::vector<PhoneNumber::Ptr> numbers;
    // The chat address, null until a test sets it. A contact in that state yields no chat intent.
    PhoneNumber::Ptr stored;
    std::string sort;

    std::string uniqueIdentifier() const override { return "uid-1"; }
    PersonNameComponents nameComponents() const override { return name; }
    std::optional<ContactImage> image() const override { return std::nullopt; }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override { return numbers; }
    PhoneNumber::Ptr storedIMHandle() override { return stored; }
    std::string sortString() const override { return sort; }
    void setSortString(std::string s) override { sort = std::move(s); }
    std::optional<std::string> company() const override { return std::nullopt; }
};

// The first number has a mobile label and the second an unknown one, so one contact covers both a
// mapped label and the fall-back to other. No chat address is set; tests that need one add it.
std::shared_ptr<TestContact> ann() {
    auto contact = std::make_shared<TestContact>();
    contact->name.givenName = "Ann";
    contact->name.familyName = "Lee";
    contact->numbers = {PhoneNumber::phone("+49 171 1", VelistoHandleLabel::simple(RawLabel::mobile)),
                        PhoneNumber::phone("+49 30 2", VelistoHandleLabel::unknown())};
    return contact;
}

TEST(IntentInteractionManagerTest, LabelMapping) {
    // The rows map the displayed category texts back to handle labels. A trailing number as in "
    // 2" is accepted for private, work and mobile, but turns fax and pager texts into other.
    // Taking the texts from L10n keeps the rows valid whichever language is active.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {L10n::numberCategoryPrivate(), L::home},          {L10n::numberCategoryPrivate() + " 2", L::home},
        {L10n::numberCategoryWork() + " 2", L::work},      {L10n::numberCategoryMobile() + " 2", L::mobile},
        {L10n::numberCategoryFaxPrivate(), L::homeFax},    {L10n::numberCategoryFaxPrivate() + " 2", L::other},
        {L10n::numberCategoryFaxWork(), L::workFax},       {L10n::numberCategoryPager(), L::pager},
        {L10n::numberCategoryPager() + " 2", L::other},    {L10n::numberCategoryOther() + " 2", L::other},
        {"Custom", L::other},
    };
    for (const auto& [text, label] : rows) EXPECT_EQ(personHandleLabel(text), label) << text;
}

TEST(IntentInteractionManagerTest, CallingShortcutsOfAContact) {
    const auto contact = ann();
    // One shortcut is made for each number, in the order of the contact's numbers; the index-based
    // checks below depend on that.
    const auto infos = IntentInteractionManager::intentInfosForCallingContact(*contact);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].localizedTitle, L10n::callToNumberOrName("+49 171 1"));
    EXPECT_EQ(infos[1].localizedTitle, L10n::callToNumberOrName("+49 30 2"));
    // These are references into infos, which therefore has to stay alive and unchanged while they
    // are used.
    const auto& first = std::get<StartCallIntent>(infos[0].intent).contacts.at(0);
    const auto& second = std::get<StartCallIntent>(infos[1].intent).contacts.at(0);
    EXPECT_EQ(first.personHandle->label, L::mobile);
    EXPECT_EQ(second.personHandle->label, L::other);
    EXPECT_EQ(first.personHandle->type, INPersonHandleType::phoneNumber);
    EXPECT_EQ(first.contactIdentifier, "uid-1");
    EXPECT_EQ(first.displayName, contact->extendedDisplayName(2));
    // A contact without numbers gives an empty list and not a shortcut without a number.
    EXPECT_TRUE(IntentInteractionManager::intentInfosForCallingContact(TestContact{}).empty());
    EXPECT_EQ(persons({contact}).size(), 2u);

    // The call goes to one number, but the suggested phrase is built from the contact's display
    // name.
    const auto call = IntentInteractionManager::startAudioCallInteraction(*contact, "+49 30 2", "x");
    EXPECT_EQ(std::get<StartCallIntent>(call.intent).suggestedInvocationPhrase,
              L10n::siriShortcutExample(contact->displayName()));
}

TEST(IntentInteractionManagerTest, StatusAndDoNotDisturb) {
    const auto away = IntentInteractionManager::updateStatusInteraction(Status::away, "Lunch");
    ASSERT_TRUE(away);
    EXPECT_EQ(away->direction, InteractionDirection::outgoing);
    // The flag in the middle is true when a status text is given. Without one, as in the online
    // case below, it is false and the text becomes an empty string.
    EXPECT_EQ(std::get<UpdateStatusIntent>(away->intent), (UpdateStatusIntent{Status::away, true, "Lunch"}));
    const auto online = IntentInteractionManager::updateStatusInteraction(Status::online, std::nullopt);
    EXPECT_EQ(std::get<UpdateStatusIntent>(online->intent), (UpdateStatusIntent{Status::online, false, ""}));
    // An unknown status gives no interaction at all, even with a text.
    EXPECT_EQ(IntentInteractionManager::updateStatusInteraction(Status::unknown, "x"), std::nullopt);

    EXPECT_EQ(IntentInteractionManager::changeDNDStateInteraction(true),
              (INInteraction{DNDChangeIntent{DNDIntentState::dndOn}, InteractionDirection::outgoing}));
    EXPECT_EQ(IntentInteractionManager::changeDNDStateInteraction(false),
              (INInteraction{DNDChangeIntent{DNDIntentState::dndOff}, InteractionDirection::outgoing}));

    const auto dnd = IntentInteractionManager::intentInfosForDND();
    ASSERT_EQ(dnd.size(), 2u);
    // Switching off comes first and switching on second; the order is part of what is checked.
    EXPECT_EQ(dnd[0], (IntentInfo{L10n::dndModeDeactivate(), DNDChangeIntent{DNDIntentState::dndOff}}));
    EXPECT_EQ(dnd[1], (IntentInfo{L10n::dndModeActivate(), DNDChangeIntent{DNDIntentState::dndOn}}));
    const auto statuses = IntentInteractionManager::intentInfosForStatusChange();
    ASSERT_EQ(statuses.size(), 3u);
    // Shortcuts leave the status text unset, unlike the interaction above, where a missing text
    // becomes an empty string. The two forms do not compare equal.
    EXPECT_EQ(statuses[0], (IntentInfo{L10n::imStatusOnline(), UpdateStatusIntent{Status::online, false, std::nullopt}}));
    EXPECT_EQ(statuses[1], (IntentInfo{L10n::imStatusAway(), UpdateStatusIntent{Status::away, false, std::nullopt}}));
    EXPECT_EQ(statuses[2], (IntentInfo{L10n::imStatusDnd(), UpdateStatusIntent{Status::dnd, false, std::nullopt}}));
}

TEST(IntentInteractionManagerTest, RemotePersonsAreNamedFromTheCache) {
    auto dir = testsupport::TempDir::create("imc");
    ASSERT_TRUE(dir.ok());
    const auto cache = dir.value().file("imc.json");
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before the first lookup. Bob's entry is a number on purpose: a value that is not a string
    // must be treated like a missing name.
    std::ofstream(cache) << R"({"ann@pbx":"Ann Lee","bob@pbx":3})";
    EXPECT_EQ(remotePerson("ann@pbx", cache).displayName, "Ann Lee");
    EXPECT_EQ(remotePerson("bob@pbx", cache).displayName, "bob@pbx");
    // An address that the cache lacks serves as its own display name. The same holds below for a
    // missing file and for no path, so a lookup yields a usable name in all these cases.
    EXPECT_EQ(remotePerson("carl@pbx", cache).displayName, "carl@pbx");
    EXPECT_EQ(remotePerson("ann@pbx", dir.value().file("missing.json")).displayName, "ann@pbx");
    EXPECT_EQ(remotePerson("ann@pbx", std::nullopt).displayName, "ann@pbx");
    const auto person = remotePerson("ann@pbx", cache);
    // The handle keeps the address as its value whether or not a name was found. Its type is
    // unknown, as the address is not a phone number.
    EXPECT_EQ(person.personHandle, (INPersonHandle{"ann@pbx", INPersonHandleType::unknown, std::string(L::other)}));
}

TEST(IntentInteractionManagerTest, ChatIntentsNeedAChatAddress) {
    // A default contact has a null chat address, which gives no interaction instead of one with an
    // empty recipient.
    TestContact noChat;
    EXPECT_EQ(IntentInteractionManager::messageSendToIntent(noChat, InteractionDirection::outgoing), std::nullopt);
    auto contact = ann();
    contact->stored = PhoneNumber::imAdress("ann@pbx", VelistoHandleLabel::unknown());
    const auto sent = IntentInteractionManager::messageSendToIntent(*contact, InteractionDirection::outgoing);
    ASSERT_TRUE(sent);
    const auto& intent = std::get<SendMessageIntent>(sent->intent);
    ASSERT_EQ(intent.recipients->size(), 1u);
    EXPECT_EQ(intent.recipients->at(0).personHandle->value, "ann@pbx");
    // The recipient carries the contact's identifier as the custom identifier, while the handle
    // value and the conversation identifier both hold the chat address.
    EXPECT_EQ(intent.recipients->at(0).customIdentifier, "uid-1");
    EXPECT_EQ(intent.conversationIdentifier, "ann@pbx");
    // An outgoing interaction records whom the message goes to and leaves its text out.
    EXPECT_EQ(intent.content, std::nullopt);
    const auto toMe = IntentInteractionManager::messageSendToMeIntentRaw(*contact, "Hi");
    ASSERT_TRUE(toMe);
    // For a message to the user the contact moves to the sender's place. The recipients are an
    // empty list, which differs from having no list.
    EXPECT_EQ(toMe->recipients, std::vector<INPerson>{});
    EXPECT_EQ(toMe->sender->personHandle->value, "ann@pbx");
    EXPECT_EQ(toMe->content, "Hi");
    // The desktop donates nowhere; that is logged, not reported.
    auto desktop = AssistantDonations::desktop();
    // These two calls have nothing to compare; they pass by returning without an exception.
    donateMessageSend(*contact, *desktop);
    IntentInteractionManager::deleteAllSiriDonates(*desktop);
}

}  // namespace

namespace {

// The process's contact index writes the person records of the contacts it
// exports as the list the send-message intent reads.
TEST(IntentInteractionManagerTest, ContactExportWritesThePersonList) {
    auto folder = testsupport::TempDir::create("persons");
    ASSERT_TRUE(folder);
    // The container is set before the writer is used, so that the export lands in this folder,
    // where personList then looks for it.
    framework::PersonManager::setContainerForTesting(folder->path());
    const auto writer = framework::ContactMappingService::processOptions().personListWriter;
    ASSERT_TRUE(writer);
    const auto contact = ann();
    writer({contact});
    const auto written = framework::PersonManager::personList();
    // Reset before the check on the result, because a failing ASSERT returns from the test and
    // would leave the setting behind.
    framework::PersonManager::setContainerForTesting(std::nullopt);
    ASSERT_TRUE(written);
    // A person a number, each the person a call to that number names.
    std::vector<INPerson> expected;
    // The expected persons are built through the call intent, which ties the exported records to
    // the ones a call uses. If the two ways of making a person drift apart, this comparison fails.
    for (const auto& number : contact->numbers)
        expected.push_back(
            IntentInteractionManager::startAudioCallIntent(*contact, number->handle, number->labelValue()).contacts.at(0));
    EXPECT_EQ(*written, expected);
    EXPECT_EQ(framework::persons({contact}), expected);
    EXPECT_EQ(expected.at(1).contactIdentifier, "uid-1");
    EXPECT_EQ(expected.at(1).personHandle->label, L::other);
}

// A large participant list makes a few hundred thousand persons. They go to
// the file as they are made: the list of them all, built first, took the
// program's peak a few hundred megabytes higher than its lists.
TEST(IntentInteractionManagerTest, TheExportWritesAPersonAtATimeWithoutHoldingTheList) {
    // Each contact has the two numbers from ann, so 20000 contacts make 40000 persons.
    constexpr int kContacts = 20000;
    auto folder = testsupport::TempDir::create("persons-large");
    ASSERT_TRUE(folder);
    framework::PersonManager::setContainerForTesting(folder->path());
    std::vector<std::shared_ptr<Contact>> contacts;
    contacts.reserve(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        auto contact = ann();
        contact->name.familyName = "Colleague " + std::to_string(i);
        contacts.push_back(std::move(contact));
    }
    const auto writer = framework::ContactMappingService::processOptions().personListWriter;
    ASSERT_TRUE(writer);
    // Returns free heap pages to the system first. Otherwise the writer could reuse pages that
    // already count as resident, and the growth measured below would come out too small.
    malloc_trim(0);
    // The peak from here on (a write of 5 resets the process's high-water mark).
    std::ofstream("/proc/self/clear_refs") << "5";
    // The starting point is the current resident size, taken once the contacts exist, so their own
    // memory is not counted as growth.
    const long long before = testsupport::processStatusBytes("VmRSS");
    writer(contacts);
    // Read directly after the writer, before the file and the whole list are loaded below, since
    // both would raise the peak.
    const long long peak = testsupport::processStatusBytes("VmHWM");
    // The path has to be fetched while the container is still set; the reset on the next line
    // takes it away.
    const auto file = *framework::PersonManager::personCacheURL();
    framework::PersonManager::setContainerForTesting(std::nullopt);
    // A start value of zero would make the growth figure meaningless, so the test stops here.
    ASSERT_GT(before, 0);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same bytes as the whole list's text.
    const auto whole = framework::PersonManager::codePersons(framework::persons(contacts));
    ASSERT_TRUE(whole.ok());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts in full.
    EXPECT_TRUE(text == whole.value());
    const double persons = 2.0 * kContacts;
    const double perPerson = double(text.size()) / persons;
    const double growth = double(peak - before) / persons;
    std::cerr << "bytes per person: text " << perPerson << ", peak growth while writing " << growth << "\n";
    // The persons and the file's text built whole beside them added over
    // four times the text a person.
    EXPECT_LT(growth, 0.5 * perPerson);
}

TEST(IntentInteractionManagerTest, PersonsCarryTheInstalledProvidersPicture) {
    auto contact = ann();
    contact->stored = PhoneNumber::imAdress("ann@pbx", VelistoHandleLabel::unknown());
    // The capture starts before the first intent is made, because the line for the missing picture
    // is checked at the end along with the one for the installed provider.
    chatmodeltest::ScopedChatLogCapture log;
    const auto before = IntentInteractionManager::messageSendToIntentRaw(*contact);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->recipients->at(0).image, std::nullopt) << "no provider installed";

    std::vector<std::string> asked;
    // The provider is kept for the whole process and this one captures a local list by reference,
    // so it must be removed before the test ends.
    PersonPictureProvider::install([&](const Contact& c) -> std::optional<PersonPicture> {
        asked.push_back(c.uniqueIdentifier());
        return PersonPicture{{1, 2, 3}, 44, 44};
    });
    const auto sent = IntentInteractionManager::messageSendToIntentRaw(*contact);
    const auto call = IntentInteractionManager::startAudioCallIntent(*contact, "+49 30 2", "x");
    // Removed ahead of the assertions. If a failing ASSERT left the test with the provider
    // installed, a later picture request would write to a list that no longer exists.
    PersonPictureProvider::install(nullptr);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->recipients->at(0).image, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(call.contacts.at(0).image, (std::vector<std::uint8_t>{1, 2, 3}));
    // The provider is asked once for each of the two intents, so the first picture is not reused
    // for the second.
    EXPECT_EQ(asked, (std::vector<std::string>{"uid-1", "uid-1"}));
    const auto lines = log->lines();
    // The capture holds a line for both cases: nil for the intent made before the provider was
    // installed, and the picture's size for those made with it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Image for nil " + contact->displayName()), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Image for (44.0, 44.0) " + contact->displayName()), lines.end());
    EXPECT_FALSE(PersonPictureProvider::picture(*contact)) << "removed";
}

}  // namespace
