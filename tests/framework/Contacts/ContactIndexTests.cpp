// The contact index: lookups over the four sources, the delayed fetch, the
// export for the helper processes, the clusters report and the log-out
// reset.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <malloc.h>
#include <iostream>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "../../../framework/Contacts/ChatNameMerge.h"
#include "../../../framework/Contacts/HelperCacheFile.h"
#include "ContactIndexTestSupport.h"
#include "testsupport/ProcessStatus.h"

namespace {

using framework::ContactTypes;
using framework::RawLabel;
using framework::allContactTypes;
using namespace std::chrono_literals;

class ContactIndexTest : public contactstest::IndexFixture {
protected:
    // An address-book contact and a participant share a number; a favourite
    // and a speed-dial key have their own.
    void deliverSources() {
        index->append(std::vector<framework::LocalContact::Ptr>{
            contactstest::localContact("ab-1", "Berger", {"+49 30 1234567"}, "berger@chat.example.test")});
        index->append(std::vector<framework::Participant::Ptr>{
            contactstest::participant(7, {{"030 1234567", RawLabel::external}, {"17", RawLabel::intern}},
                                      "berger@chat.example.test"),
            contactstest::participant(8, {{"040 555", RawLabel::work}}, "Other@chat.example.test")});
        index->append(std::vector<framework::VelistoFavorit::Ptr>{contactstest::favorit("fav-1", "Adler", {"089 4711"})});
        index->append(std::vector<framework::Kurzwahl::Ptr>{contactstest::kurzwahl(1, "0221 999")});
        index->waitUntilIdle();
    }
    std::vector<std::string> identifiers(const framework::ContactMappingService::Contacts& contacts) {
        std::vector<std::string> ids;
        for (const auto& c : contacts) ids.push_back(c->uniqueIdentifier());
        return ids;
    }
    using Ids = std::vector<std::string>;
};

TEST_F(ContactIndexTest, NumberLookupsFollowTheSourceOrderAndTheIgnoreList) {
    deliverSources();
    EXPECT_EQ(identifiers(index->contacts("030 1234567", {})), (Ids{"ab-1", "Partipant-7"}));
    EXPECT_EQ(index->contact("+49301234567", {})->uniqueIdentifier(), "ab-1");
    EXPECT_EQ(identifiers(index->contacts("030 1234567", allContactTypes(ContactTypes::participant))),
              (Ids{"Partipant-7"}));
    EXPECT_EQ(identifiers(index->contacts("030 1234567", {ContactTypes::globalContact, ContactTypes::defaultUser})),
              (Ids{"ab-1", "Partipant-7"}));
    EXPECT_EQ(identifiers(index->contacts("089 4711", {})), (Ids{"fav-1"}));
    EXPECT_TRUE(index->contacts("", {}).empty());
    EXPECT_TRUE(index->contacts("0911 000", {}).empty());

    // Chat addresses match exactly.
    EXPECT_EQ(identifiers(index->contactsWithIMAdress("berger@chat.example.test", {})), (Ids{"ab-1", "Partipant-7"}));
    EXPECT_TRUE(index->contactsWithIMAdress("other@chat.example.test", {}).empty());
    EXPECT_EQ(index->contactWithIMAdress("Other@chat.example.test", {})->uniqueIdentifier(), "Partipant-8");
    EXPECT_EQ(index->contactWithIdentifier("fav-1", {})->uniqueIdentifier(), "fav-1");
    EXPECT_EQ(index->contactWithIdentifier("fav-1", {ContactTypes::favorit}), nullptr);
}

TEST_F(ContactIndexTest, IgnoringEverySourceCreatesNoList) {
    std::vector<ContactTypes> all{ContactTypes::favorit, ContactTypes::kurzwahl, ContactTypes::localContact,
                                  ContactTypes::globalContact, ContactTypes::defaultUser, ContactTypes::participant};
    EXPECT_TRUE(index->contacts("030 1234567", all).empty());
    EXPECT_EQ(log->count("time "), 0);
    EXPECT_EQ(log->count("Error in Reading Cache"), 0);
}

// A new list of as many contacts, within a day of the last mapping, in
// which a number or a chat address went to another contact: a lookup
// answers its new owner, never the one whose record no longer holds it.
TEST_F(ContactIndexTest, ANumberGivenToAnotherContactFindsItsNewOwner) {
    deliverSources();
    index->append(std::vector<framework::VelistoFavorit::Ptr>{contactstest::favorit("fav-2", "Adler", {"089 4711"})});
    index->append(std::vector<framework::Participant::Ptr>{
        contactstest::participant(7, {{"17", RawLabel::intern}}, "Other@chat.example.test"),
        contactstest::participant(8, {{"040 555", RawLabel::work}, {"030 1234567", RawLabel::external}},
                                  "berger@chat.example.test")});
    index->waitUntilIdle();
    EXPECT_EQ(identifiers(index->contacts("089 4711", {})), (Ids{"fav-2"}));
    EXPECT_EQ(identifiers(index->contacts("030 1234567", {ContactTypes::localContact})), (Ids{"Partipant-8"}));
    EXPECT_EQ(identifiers(index->contacts("17", {})), (Ids{"Partipant-7"}));
    EXPECT_EQ(identifiers(index->contactsWithIMAdress("berger@chat.example.test", {ContactTypes::localContact})),
              (Ids{"Partipant-8"}));
    EXPECT_EQ(identifiers(index->contactsWithIMAdress("Other@chat.example.test", {})), (Ids{"Partipant-7"}));
}

// The maps read from the file at the next start may name a contact the
// list no longer holds: that entry finds nothing.
TEST_F(ContactIndexTest, StaleReverseMapEntriesFindNothing) {
    deliverSources();
    ASSERT_EQ(identifiers(index->contacts("089 4711", {})), (Ids{"fav-1"}));
    restart();
    EXPECT_TRUE(index->contacts("089 4711", {}).empty());
    EXPECT_EQ(index->contactWithIdentifier("fav-1", {}), nullptr);
}

TEST_F(ContactIndexTest, SpeedDialContactAndInternalLookups) {
    deliverSources();
    const auto key = contactstest::kurzwahl(2, "089 4711", "+49 89 4711");
    EXPECT_EQ(identifiers(index->contacts(*key, {ContactTypes::kurzwahl})), (Ids{"fav-1", "fav-1"}));

    // The contact finds itself and the participant once each; display numbers are skipped.
    auto probe = contactstest::localContact("probe", "Probe", {"030 1234567"});
    auto shown = contactstest::favorit("shown", "Shown", {});
    shown->telefonnummern.push_back(
        framework::PhoneNumber::phone("089 4711", framework::VelistoHandleLabel::simple(RawLabel::display)));
    shown->telefonnummern.push_back(
        framework::PhoneNumber::imAdress("berger@chat.example.test", framework::VelistoHandleLabel::unknown()));
    auto found = identifiers(index->contacts(probe.get(), {}));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Ids{"Partipant-7", "ab-1"}));
    found = identifiers(index->contacts(shown.get(), {}));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Ids{"Partipant-7", "ab-1"}));
    EXPECT_TRUE(index->contacts(static_cast<framework::Contact*>(nullptr), {}).empty());

    EXPECT_TRUE(index->isNumberInternalExpensive("17"));
    EXPECT_FALSE(index->isNumberInternalExpensive("18"));
    EXPECT_FALSE(index->isNumberInternalExpensive("017"));
}

TEST_F(ContactIndexTest, InternalWithoutParticipantsIsTheLengthRule) {
    index->setMaximumLenghtOfInternalNumbers(3);
    EXPECT_TRUE(index->isNumberInternalExpensive("123"));
    EXPECT_FALSE(index->isNumberInternalExpensive("1234"));
}

// The PBX's settings raise the limit after the lists were mapped: "202",
// an external number under the old limit, must still find its owner, by
// number and by the chat address its stored handle gives.
TEST_F(ContactIndexTest, ANumbersOwnerIsFoundAgainOnceTheInternalLimitChanges) {
    limit = 2;
    index->append(std::vector<framework::Participant::Ptr>{
        contactstest::participant(9, {{"202", RawLabel::intern}}, "ben@chat.example.test")});
    index->append(std::vector<framework::Kurzwahl::Ptr>{contactstest::kurzwahl(3, "202")});
    index->waitUntilIdle();
    ASSERT_NE(index->contact("202", {}), nullptr) << "mapped and asked under one limit";

    limit = 3;
    index->setMaximumLenghtOfInternalNumbers(3);
    index->waitUntilIdle();
    EXPECT_EQ(identifiers(index->contacts("202", {})), (Ids{"Kzw3kzw202", "Partipant-9"}));
    EXPECT_EQ(index->contactWithIMAdress("ben@chat.example.test", {})->uniqueIdentifier(), "Partipant-9");
    // Setting the same limit again maps nothing anew.
    const auto before = index->participantList()->persistantValues();
    index->setMaximumLenghtOfInternalNumbers(3);
    index->waitUntilIdle();
    EXPECT_EQ(index->participantList()->persistantValues(), before);
}

TEST_F(ContactIndexTest, FetchBeforeStartUpAnswersOnceASecondLater) {
    deliverSources();
    int calls = 0;
    std::shared_ptr<framework::Contact> answer;
    std::optional<framework::ContactMappingServiceError> error;
    index->fetchContactAsync("fav-1", {}, [&](auto contact, auto failure) {
        ++calls;
        answer = contact;
        error = failure;
    });
    loop->advance(999ms);
    EXPECT_EQ(calls, 0);
    loop->advance(1ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer->uniqueIdentifier(), "fav-1");
    loop->advance(5s);
    EXPECT_EQ(calls, 1);

    index->fetchContactAsync("nobody", {}, [&](auto contact, auto failure) {
        ++calls;
        answer = contact;
        error = failure;
    });
    loop->advance(1s);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(error, framework::ContactMappingServiceError::contactNotFound);

    index->setInitialized(true);
    index->fetchContactAsync("ab-1", {}, [&](auto contact, auto) {
        ++calls;
        answer = contact;
    });
    EXPECT_EQ(calls, 3);  // at once, on this thread
    EXPECT_EQ(answer->uniqueIdentifier(), "ab-1");
}

TEST_F(ContactIndexTest, ABurstOfDeliveriesGivesOneExport) {
    for (int i = 0; i < 3; ++i) {
        index->append(std::vector<framework::Participant::Ptr>{contactstest::participant(i, {{"040 1", RawLabel::work}})});
        index->waitUntilIdle();
        loop->runPending();
        loop->advance(3s);
    }
    EXPECT_EQ(log->count("Will Write cache with "), 0);
    loop->advance(2500ms);
    index->waitUntilIdle();
    EXPECT_EQ(log->count("Will Write cache with 1"), 1);
    loop->advance(10s);
    index->waitUntilIdle();
    EXPECT_EQ(log->count("Will Write cache with "), 1);
}

TEST_F(ContactIndexTest, ChatNameFilesPreferTheLaterSources) {
    deliverSources();
    loop->runPending();
    loop->advance(5500ms);
    index->waitUntilIdle();
    const auto names = nlohmann::json::parse(testsupport::readTextFile(container / "imc.json"));
    EXPECT_EQ(names.at("berger@chat.example.test"), "Berger");  // the address book beats the participant
    EXPECT_EQ(names.at("Other@chat.example.test"), "Participant 8");
    EXPECT_EQ(names.size(), 2u);
    const auto numbers = nlohmann::json::parse(testsupport::readTextFile(container / "pnxmppc.json"));
    EXPECT_EQ(numbers.at(formatter->comparisonForm("040 555")), "Other@chat.example.test");
    EXPECT_EQ(numbers.at(formatter->comparisonForm("030 1234567")), "berger@chat.example.test");
    EXPECT_EQ(numbers.count(formatter->comparisonForm("089 4711")), 0u);  // no chat address
}

// A number several contacts share goes to one address: that of the later
// source, and within one source that of the address later in byte order
// (upper case before lower). An address several sources list takes the
// later source's name.
TEST_F(ContactIndexTest, ASharedNumbersChatAddressIsTheLastSourcesAndAddresss) {
    index->append(std::vector<framework::Participant::Ptr>{
        contactstest::participant(1, {{"089 1", RawLabel::work}, {"089 3", RawLabel::mobile}}, "amy@chat.example.test"),
        contactstest::participant(2, {{"089 1", RawLabel::work}, {"089 2", RawLabel::mobile}}, "Zed@chat.example.test"),
        contactstest::participant(3, {{"089 2", RawLabel::work}}, "bob@chat.example.test")});
    index->append(std::vector<framework::LocalContact::Ptr>{
        contactstest::localContact("ab-1", "Amsel", {"089 3"}, "Zed@chat.example.test"),
        contactstest::localContact("ab-2", "Kein Chat", {"089 2"})});
    index->waitUntilIdle();
    loop->runPending();
    loop->advance(5500ms);
    index->waitUntilIdle();
    const auto numbers = nlohmann::json::parse(testsupport::readTextFile(container / "pnxmppc.json"));
    EXPECT_EQ(numbers.at(formatter->comparisonForm("089 1")), "amy@chat.example.test");
    EXPECT_EQ(numbers.at(formatter->comparisonForm("089 2")), "bob@chat.example.test");
    EXPECT_EQ(numbers.at(formatter->comparisonForm("089 3")), "Zed@chat.example.test");
    const auto names = nlohmann::json::parse(testsupport::readTextFile(container / "imc.json"));
    EXPECT_EQ(names.at("Zed@chat.example.test"), "Amsel");
    EXPECT_EQ(names.at("amy@chat.example.test"), "Participant 1");
    EXPECT_EQ(names.at("bob@chat.example.test"), "Participant 3");
    EXPECT_EQ(names.size(), 3u);
}

// A company's colleagues as the PBX lists them: a work, a mobile and an
// external number each, and a chat address at `domain`.
std::vector<framework::Participant::Ptr> colleaguesWithThreeNumbers(int count, const std::string& domain) {
    std::vector<framework::Participant::Ptr> list;
    for (int i = 0; i < count; ++i)
        list.push_back(contactstest::participant(i,
                                                 {{"089 " + std::to_string(1000000 + i), RawLabel::work},
                                                  {"0171 " + std::to_string(2000000 + i), RawLabel::mobile},
                                                  {"030 " + std::to_string(3000000 + i), RawLabel::external}},
                                                 "colleague" + std::to_string(i) + "@" + domain));
    return list;
}

// A company's colleagues with chat addresses give the chat-name files a
// line for each of their numbers' forms: a document of them and its text,
// made at each export, took the process's peak several times the files
// higher.
TEST_F(ContactIndexTest, ManyColleaguesChatFilesAreWrittenWithoutADocumentOfThem) {
    constexpr int kCount = 20000;
    auto list = colleaguesWithThreeNumbers(kCount, "pbx");
    index->append(list);
    list.clear();
    index->waitUntilIdle();
    loop->runPending();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = testsupport::processStatusBytes("VmRSS");
    loop->advance(5500ms);
    index->waitUntilIdle();
    const long long growth = testsupport::processStatusBytes("VmHWM") - before;
    const auto files =
        std::filesystem::file_size(container / "imc.json") + std::filesystem::file_size(container / "pnxmppc.json");
    std::cerr << "chat files " << files / 1e6 << " MB, peak growth while exporting " << growth / 1e6 << " MB\n";
    EXPECT_EQ(nlohmann::json::parse(testsupport::readTextFile(container / "imc.json")).size(), std::size_t(kCount));
    // The export still holds its sorted maps (about five times the files,
    // at times eight with the other work of the window); the document and
    // its text took it past eleven.
    EXPECT_LT(growth, static_cast<long long>(10.3 * files));
}

// The chat-name files of a long list read as the two maps made plainly from
// the contacts and written whole: every form of every colleague's numbers
// with its address, every address with its name, the address book's name
// over the colleague's.
TEST_F(ContactIndexTest, ManyColleaguesChatFilesHoldEveryFormAndName) {
    constexpr int kCount = 20000;
    auto list = colleaguesWithThreeNumbers(kCount, "pbx");
    framework::contacts::StringMap forms, names;
    for (const auto& colleague : list) {
        const std::string address = *colleague->imUser();
        names[address] = colleague->displayName();
        for (const auto& form : colleague->allCompareHandles()) forms[form] = address;
    }
    const auto contact = contactstest::localContact("ab-1", "Amsel", {"089 1000005", "0911 77"}, "colleague5@pbx");
    names["colleague5@pbx"] = "Amsel";
    for (const auto& form : contact->allCompareHandles()) forms[form] = "colleague5@pbx";
    index->append(list);
    index->append(std::vector<framework::LocalContact::Ptr>{contact});
    list.clear();
    index->waitUntilIdle();
    loop->runPending();
    loop->advance(5500ms);
    index->waitUntilIdle();
    const auto expected = container / "expected.json";
    for (const auto& [file, map] : {std::pair{"pnxmppc.json", &forms}, std::pair{"imc.json", &names}}) {
        ASSERT_FALSE(framework::contacts::writeHelperCache(expected, *map)) << file;
        EXPECT_TRUE(testsupport::readTextFile(container / file) == testsupport::readTextFile(expected)) << file;
    }
    EXPECT_GE(forms.size(), std::size_t(3 * kCount));
}

// The chat-name maps of a company's colleagues hold a line for each form of
// each number: a map per source copied into the merged one held two of
// them at once, and the process stayed resident at their size after the
// export. Measured without the files, whose write is its own matter.
TEST_F(ContactIndexTest, ManyColleaguesChatNamesAreMergedWithoutACopyAndHandedBack) {
    stopIndex();
    auto options = indexOptions();
    std::atomic<int> places{0};
    options.imNameCacheURL = [&](const std::string&) {
        ++places;
        return std::optional<std::filesystem::path>();
    };
    index = std::make_unique<framework::ContactMappingService>(*keychain, options);
    constexpr int kCount = 20000;
    auto list = colleaguesWithThreeNumbers(kCount, "pbx.example.test");
    // The number normaliser's own file is written first, outside the
    // measured export.
    std::size_t forms = 0;
    for (const auto& colleague : list) forms += colleague->allCompareHandles().size();
    loop->advance(5s);
    waitForCacheWrites();
    index->append(list);
    list.clear();
    index->waitUntilIdle();
    loop->runPending();
    // The number normaliser's lines each form, kept by this test's capture,
    // would outweigh the maps.
    log->setOutputLevel(qvlogging::LogLevel::error);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = testsupport::processStatusBytes("VmRSS");
    loop->advance(5500ms);
    index->waitUntilIdle();
    ASSERT_EQ(places.load(), 2);  // the export ran, for both files
    const double perForm = double(testsupport::processStatusBytes("VmHWM") - before) / double(forms);
    // The export keeps none of it: what it freed goes back to the system.
    const double keptPerForm = double(testsupport::processStatusBytes("VmRSS") - before) / double(forms);
    std::cerr << forms << " number forms, peak growth while exporting " << perForm << " bytes a form, "
              << keptPerForm << " resident after it\n";
    EXPECT_LT(keptPerForm, 40);
    // The merged tables, 16 bytes a form in an arena with its share of the
    // names, grow the peak by about 37-42 bytes a form (48 with a copy of each
    // form's characters, 60 with two views a name as well, 82 while the
    // names' table grew by doubling); sorted maps in the arena
    // took 150, with a heap block for each node and text and a copy of the
    // address for each form 225, and a map per source and its copy 390.
    EXPECT_LT(perForm, 50);
}

// A form the list's number index holds is written from the index's own
// characters, not a copy; one it lacks is copied and still written.
TEST(ChatNameMergeTest, AFormTheIndexHoldsIsKeptAsAViewOfIt) {
    framework::IdentifierMap::Builder builder;
    builder.assign("0891", "p-1");
    builder.assign("0892", "p-1");
    const auto held = std::move(builder).build();
    framework::contacts::ChatNameMerge merge(1, 3);
    const std::string address = "anna@pbx";
    merge.add(address, "Anna", {"0891", "0892", "0999"}, &held);
    std::vector<std::string> written;
    merge.forEachForm([&](std::string_view form, std::string_view to) {
        written.emplace_back(form);
        EXPECT_EQ(to, address);
        const auto stored = held.storedKey(form);
        if (form == "0999") {
            EXPECT_FALSE(stored);
        } else {
            ASSERT_TRUE(stored) << form;
            EXPECT_EQ(static_cast<const void*>(form.data()), static_cast<const void*>(stored->data())) << form;
        }
    });
    EXPECT_EQ(written, (std::vector<std::string>{"0891", "0892", "0999"}));
}

TEST_F(ContactIndexTest, LogoutResetForgetsEverything) {
    ASSERT_TRUE(cacheManager->cache(std::vector<framework::Participant::Ptr>{contactstest::participant(9, {})}));
    deliverSources();
    for (const char* name : {"favoritenMap.cache", "localContactMap.cache", "kurzwahlMap.cache", "participantMap.cache"})
        ASSERT_TRUE(std::filesystem::exists(container / name)) << name;
    index->resetForLogout();
    index->waitUntilIdle();
    for (const char* name : {"favoritenMap.cache", "localContactMap.cache", "kurzwahlMap.cache", "participantMap.cache"})
        EXPECT_FALSE(std::filesystem::exists(container / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(container / "cache" / "ParticipantArray.cache"));
    EXPECT_TRUE(index->contacts("030 1234567", {}).empty());
    EXPECT_EQ(index->contactWithIdentifier("fav-1", {}), nullptr);
    // The export that follows empties the chat-name files.
    loop->runPending();
    loop->advance(5500ms);
    index->waitUntilIdle();
    EXPECT_EQ(testsupport::readTextFile(container / "imc.json"), "{}");
    restart();
    EXPECT_TRUE(index->contacts("030 1234567", {}).empty());
}

TEST_F(ContactIndexTest, OldIndexFilesMoveIntoTheContainer) {
    ASSERT_TRUE(testsupport::writeTextFile(caches / "kurzwahlMap.cache", "old"));
    ASSERT_TRUE(testsupport::writeTextFile(caches / "favoritenMap.cache", "old"));
    ASSERT_TRUE(testsupport::writeTextFile(container / "favoritenMap.cache", "new"));
    restart();
    EXPECT_EQ(testsupport::readTextFile(container / "kurzwahlMap.cache"), "old");
    EXPECT_FALSE(std::filesystem::exists(caches / "kurzwahlMap.cache"));
    EXPECT_EQ(testsupport::readTextFile(container / "favoritenMap.cache"), "new");
    EXPECT_TRUE(std::filesystem::exists(caches / "favoritenMap.cache"));
}

}  // namespace


// What the index holds per phone-book contact beside the contact: its
// identifier map and the reverse map of every comparable form of the number.
TEST_F(ContactIndexTest, TwentyThousandFavouritesCostTheIndexFewBytesEach) {
    constexpr int kCount = 20000;
    const long long empty = contactstest::heapInUse();
    std::vector<framework::VelistoFavorit::Ptr> favourites;
    favourites.reserve(kCount);
    for (int i = 0; i < kCount; ++i)
        favourites.push_back(contactstest::favorit("fav-" + std::to_string(i), "Berg" + std::to_string(i),
                                                   {"+49 30 " + std::to_string(1000000 + i)}));
    const long long records = contactstest::heapInUse();
    index->append(favourites);
    index->waitUntilIdle();
    const long long indexed = contactstest::heapInUse();
    index->append(favourites);
    index->waitUntilIdle();
    const long long again = contactstest::heapInUse();
    std::cerr << "bytes per favourite: record " << double(records - empty) / kCount << ", index "
              << double(indexed - records) / kCount << ", after a second delivery "
              << double(again - records) / kCount << "\n";
    EXPECT_LT(double(indexed - records) / kCount, 1200.0);
    EXPECT_LT(double(again - records) / kCount, 1200.0) << "a second delivery replaces the first";
}
