// The REST road of the contact index: the private phone book, the
// participants and the quick-dialling list served by the HTTPS test server,
// fetched through the controllers, converted, cached in the list disk cache
// and delivered to the index; then a restart answers from the files alone,
// and the log-out reset forgets everything.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "../../VelistoRestConnector/core/RestTestEnvironment.h"
#include "ContactIndexTestSupport.h"
#include "VelistoRestConnector/ParticipantControllerRestController.h"
#include "VelistoRestConnector/PhoneBookPrivateControllerRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/SettingsControllerRestController.h"
#include "testsupport/ChildProcess.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "framework/Contacts/NumberFormatter.h"
#include "platform/FreedMemory.h"
#include "testsupport/PassThroughRestOwner.h"
#include "testsupport/TestPaths.h"

namespace {

using framework::ContactTypes;
using framework::allContactTypes;

// The program runs its threads on two heap arenas that give back their free
// tops (set at its entry); the road's figures are the program's only under
// the same policy, set before any thread allocates. Without it each pool
// thread of the index starts an arena of its own, and which pages stay
// resident depends on which thread freed what.
const bool kProgramsHeap = platform::setProgramHeapPolicy();

// The folder a restarted process finds the previous process's files in.
constexpr const char* kRestartFolderEnv = "CALVORIA_CONTACTS_RESTART_FOLDER";

nlohmann::json fixture(const char* name) {
    return nlohmann::json::parse(testsupport::readTextFile(testsupport::sourcePath(CONTACTS_FIXTURES) / name));
}

// What the loaded lists name: the favourite by its national number, the
// address-book contact before the participant, the participant alone when
// only participants are asked, and the speed-dial key.
void expectNamedBy(framework::ContactMappingService& index) {
    const auto favourite = index.contact("030 1234567", {});
    ASSERT_TRUE(favourite);
    EXPECT_EQ(favourite->uniqueIdentifier(), "42");
    const auto both = index.contacts("040 5556789", {});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->uniqueIdentifier(), "berg-ab");
    EXPECT_EQ(both[1]->uniqueIdentifier(), "Partipant-23");
    const auto only = index.contacts("040 5556789", allContactTypes(ContactTypes::participant));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0]->uniqueIdentifier(), "Partipant-23");
    EXPECT_TRUE(index.contact("040 5555123", {ContactTypes::localContact, ContactTypes::participant}));
}

class ContactRestRoadTest : public velisto::testing::RestServerTest {
protected:
    struct Index : contactstest::IndexFixture {
        void TestBody() override {}
        using IndexFixture::SetUp;
        using IndexFixture::TearDown;
        using IndexFixture::log;
    };

    // The server stops with the suite, not at exit, where it would outlive
    // the watchdog that tracks its process.
    static void TearDownTestSuite() {
        auto& shared = velisto::testing::shared();
        shared.server.reset();
        if (shared.log) qvlogging::LoggerProvider::shared()->remove(shared.log);
        shared.log.reset();
    }

    void SetUp() override {
        RestServerTest::SetUp();
        // The phone-number library's data is built once a process, at its
        // first number parsed: built here, before any road, it is no road's.
        framework::NumberFormatter::processLibrary();
        world.SetUp();
    }
    void TearDown() override { world.TearDown(); }

    void serveLists() {
        auto favourite = fixture("phonebook-private.json");
        favourite["phoneNumbers"] = nlohmann::json::array(
            {{{"defaultNumber", true}, {"number", "+49 30 1234567"}, {"type", "BUSINESS"}}});
        route("GET", "/api/v1/phonebook-private", 200, nlohmann::json::array({favourite}).dump());
        auto participants = fixture("participants.json");
        participants.push_back({{"email", ""}, {"firstName", "Bea"}, {"id", 23}, {"imAddress", ""}, {"lastName", "Berg"},
                                {"numbers", {{{"number", "040 5556789"}, {"type", "EXTERNAL"}}}}});
        route("GET", "/api/v1/participants", 200, participants.dump());
        route("GET", "/api/v1/settings/provisioned/quick-diallings", 200, fixture("quick-diallings.json").dump());
    }

    // What the service layer does with each list: fetch, convert, cache, deliver.
    void loadLists() {
        auto manager = managerOfTheServer();

        auto favourites = manager->phoneBookPrivateControllerRestController()->get().get();
        ASSERT_TRUE(favourites.ok());
        std::vector<framework::VelistoFavorit::Ptr> favoriten;
        for (const auto& entry : favourites.value()) favoriten.push_back(framework::makeFavorit(entry));
        ASSERT_TRUE(world.cacheManager->cache(favoriten));
        world.index->append(favoriten);

        auto people = manager->participantControllerRestController()->get(std::nullopt).get();
        ASSERT_TRUE(people.ok());
        std::vector<framework::Participant::Ptr> participants;
        for (const auto& entry : people.value()) participants.push_back(framework::makeParticipant(entry));
        ASSERT_TRUE(world.cacheManager->cache(participants));
        world.index->append(participants);

        auto quick = manager->settingsControllerRestController()->getProvisionedQuickDiallings().get();
        ASSERT_TRUE(quick.ok());
        std::vector<framework::Kurzwahl::Ptr> keys;
        for (const auto& record : quick.value()) keys.push_back(framework::makeKurzwahl(record));
        ASSERT_TRUE(world.cacheManager->cache(keys));
        world.index->append(keys);

        world.index->append(framework::AdressBookConnector::loadLocalContactsIgnoringAuthorization().value());
        world.index->waitUntilIdle();
    }

    void expectNamed() { expectNamedBy(*world.index); }

    std::shared_ptr<velisto::RestControllerManager> managerOfTheServer() {
        auto clock = velisto::WallClock::system();
        velisto::RestControllerManager::Options options{transport(), clock};
        return velisto::RestControllerManager::create(base(), velisto::testing::tokenExpiringIn(clock, 3600, "acc-1"),
                                                      owner, options);
    }

    // Bytes per entry of what stays held after each step of a list's road.
    struct RoadBytes {
        double answer = 0, decoded = 0, records = 0, cached = 0, indexed = 0;
        double resident = 0, cachedResident = 0, trimmed = 0;
        double indexShare() const { return indexed - cached; }
    };

    // The PBX answers `answer` at `path` (its document let go first);
    // the answer's size in bytes.
    std::size_t serveList(const char* path, nlohmann::json& answer) {
        const std::string body = answer.dump();
        answer = nullptr;
        route("GET", path, 200, body);
        return body.size();
    }

    // One list's road measured: `fetch` answers the decoded list, `make`
    // turns one entry into a record; the records are cached and indexed.
    template <class Fetch, class Make>
    RoadBytes measureRoad(const char* what, int count, std::size_t answerBytes, Fetch fetch, Make make) {
        const auto per = [count](long long bytes) { return double(bytes) / count; };
        // The fixtures' log captures keep every line the road writes (a few
        // per number); the road is measured without them, as the program runs.
        const auto provider = qvlogging::LoggerProvider::shared();
        provider->remove(world.log);
        provider->remove(velisto::testing::shared().log);
        struct Reattach {
            std::function<void()> again;
            ~Reattach() { again(); }
        } reattach{[&] {
            provider->add(world.log);
            provider->add(velisto::testing::shared().log);
        }};
        RoadBytes bytes;
        bytes.answer = per(static_cast<long long>(answerBytes));
        // What building the answer freed is not counted.
        malloc_trim(0);
        const long long start = contactstest::heapInUse();
        const long long startResident = contactstest::residentBytes();
        std::optional answer = fetch();
        EXPECT_TRUE(answer->ok());
        if (!answer->ok()) return bytes;
        bytes.decoded = per(contactstest::heapInUse() - start);
        const long long decodedResident = contactstest::residentBytes();
        std::vector<decltype(make(answer->value().front()))> records;
        for (auto& entry : answer->value()) {
            records.push_back(make(entry));
            entry = {};
        }
        answer.reset();
        bytes.records = per(contactstest::heapInUse() - start);
        EXPECT_TRUE(world.cacheManager->cache(records));
        bytes.cached = per(contactstest::heapInUse() - start);
        bytes.cachedResident = per(contactstest::residentBytes() - startResident);
        world.index->append(records);
        world.index->waitUntilIdle();
        bytes.indexed = per(contactstest::heapInUse() - start);
        bytes.resident = per(contactstest::residentBytes() - startResident);
        malloc_trim(0);
        bytes.trimmed = per(contactstest::residentBytes() - startResident);
        std::cerr << "bytes per " << what << ": answer " << bytes.answer << ", decoded answer " << bytes.decoded
                  << ", records " << bytes.records << ", with the disk cache " << bytes.cached << ", with the index "
                  << bytes.indexed << "; resident growth " << bytes.resident << " (decoded "
                  << per(decodedResident - startResident) << ", cached " << bytes.cachedResident
                  << "), after malloc_trim " << bytes.trimmed << "\n";
        return bytes;
    }

    Index world;
    std::shared_ptr<testsupport::PassThroughRestOwner> owner = std::make_shared<testsupport::PassThroughRestOwner>();
};

TEST_F(ContactRestRoadTest, ServerListsAreNamedCachedRestoredAndForgottenAtLogout) {
    ASSERT_TRUE(testsupport::writeTextFile(world.addressBookFolder / "berg.vcf",
                                           "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:berg-ab\r\nN:Berg;Bea;;;\r\n"
                                           "TEL;TYPE=WORK:+49 40 5556789\r\nEND:VCARD\r\n"));
    world.addressBookStatus = framework::CNAuthorizationStatus::authorized;
    serveLists();
    loadLists();
    expectNamed();
    EXPECT_EQ(sent().size(), 3u);

    // A new process: no server, no delivery; the map files and the list
    // caches (and the address book) answer at once.
    ASSERT_TRUE(server().clearRoutes());
    testsupport::ChildProcess::Options child;
    child.program = "/proc/self/exe";
    child.args = {"--gtest_filter=ContactRestartedProcess.*"};
    child.env[kRestartFolderEnv] = world.baseFolder().string();
    auto restarted = testsupport::ChildProcess::run(child, std::chrono::seconds(60));
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_EQ(restarted->exitStatus, 0) << restarted->process->logTail();
    EXPECT_NE(restarted->process->logTail().find("[       OK ] ContactRestartedProcess"), std::string::npos)
        << restarted->process->logTail();
    EXPECT_EQ(sent().size(), 3u);
    world.restart();
    expectNamed();

    world.index->resetForLogout();
    world.index->waitUntilIdle();
    EXPECT_TRUE(world.index->contacts("030 1234567", {}).empty());
    EXPECT_TRUE(world.index->contacts("040 5556789", allContactTypes(ContactTypes::participant)).empty());
    for (const char* name : {"favoritenMap.cache", "localContactMap.cache", "kurzwahlMap.cache", "participantMap.cache"})
        EXPECT_FALSE(std::filesystem::exists(world.container / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(world.container / "cache" / "VelistoFavoritArray.cache"));
    world.restart();
    EXPECT_TRUE(world.index->contacts("030 1234567", {ContactTypes::localContact}).empty());
}

// Runs only as the restarted process of the test above.
class ContactRestartedProcess : public contactstest::IndexFixture {
protected:
    void SetUp() override {
        if (std::getenv(kRestartFolderEnv) == nullptr) GTEST_SKIP() << "runs as a restarted process only";
        addressBookStatus = framework::CNAuthorizationStatus::authorized;
        IndexFixture::SetUp();
    }
    void TearDown() override {
        if (std::getenv(kRestartFolderEnv) != nullptr) IndexFixture::TearDown();
    }
    std::filesystem::path baseFolder() const override { return std::getenv(kRestartFolderEnv); }
};

TEST_F(ContactRestartedProcess, AnswersFromTheFilesBeforeAnyDelivery) {
    ASSERT_TRUE(std::filesystem::exists(container / "favoritenMap.cache"));
    expectNamedBy(*index);
    EXPECT_EQ(log->count("with  "), 0);  // nothing was delivered
}

// The private phone book's road at 20 000 entries, in bytes per entry of
// what stays held after each step (the answer's text for scale): the
// decoded answer, the contacts made from it, the list disk cache, the
// index; and the process's resident growth beside the heap it uses, at the
// list cache's write (its peak) and at the end.
TEST_F(ContactRestRoadTest, TwentyThousandFavouritesHoldAFewTimesTheirAnswerAfterTheRoad) {
    constexpr int kCount = 20000;
    auto entry = fixture("phonebook-private.json");
    auto answer = nlohmann::json::array();
    for (int i = 0; i < kCount; ++i) {
        entry["id"] = 1000 + i;
        entry["lastName"] = "Berg" + std::to_string(i);
        entry["phoneNumbers"] = nlohmann::json::array(
            {{{"defaultNumber", true}, {"number", "+49 30 " + std::to_string(1000000 + i)}, {"type", "BUSINESS"}}});
        answer.push_back(entry);
    }
    const std::size_t answerBytes = serveList("/api/v1/phonebook-private", answer);
    auto manager = managerOfTheServer();
    const RoadBytes bytes = measureRoad(
        "favourite", kCount, answerBytes, [&] { return manager->phoneBookPrivateControllerRestController()->get().get(); },
        [](const auto& e) { return framework::makeFavorit(e); });
    // A favourite's eleven texts sit in one block (about 481 bytes a
    // favourite of one number with its number object); as eleven optional
    // strings beside a copy of the name parts it took 1 170, with a
    // 40-byte slot for a free-text label in every number object 530, and
    // with its kind and name flag apart from the texts' flags 497.
    EXPECT_LT(bytes.records, 490.0);
    // The road keeps the contacts and their index, about 2.2 times the
    // answer: a second copy of the list (the decoded answer kept, the
    // cache's text) would add 800 bytes.
    EXPECT_LT(bytes.indexed, 820.0);
    // The index holds, per favourite of one number, the normaliser's packed
    // entry (about 25 bytes, the number already normal held once), the list
    // slot and the identifier's packed entry (about 36) and the reverse
    // maps' packed entries (about 40). A chat handle kept by each favourite
    // its address was read from cost 144 more; a hash node per identifier
    // and per number form, each with its own copy of the identifier, 130
    // more; the characters of each form given again kept unnamed beside the
    // packed keys, 21 more; the normaliser's entry with its number twice in
    // one doubled block (45 bytes; 96 as a hash node with two strings), 27
    // more; each packed key's length stored beside its place, 8 more (about
    // 97 now).
    EXPECT_LT(bytes.indexShare(), 101.0);
    // What the road freed goes back to the system: the process does not stay
    // larger than the heap it uses (it was 1.8 times that).
    EXPECT_LT(bytes.resident, 1.2 * bytes.indexed + 300.0) << contactstest::heapArenas();
    // The list cache's write makes its text a record at a time: with a
    // document of the whole list beside it the process grew 5.1 KB an entry.
    // (The pages the decoding touched, about 1.5 KB an entry, are most of
    // the growth at this point.)
    EXPECT_LT(bytes.cachedResident, 2.0 * bytes.cached + 800.0);
}

// The colleagues' road at 20 000 entries of the PBX's usual shape: three
// numbers (internal, external, display), a chat address and an email.
TEST_F(ContactRestRoadTest, TwentyThousandColleaguesHoldAFewTimesTheirAnswerAfterTheRoad) {
    constexpr int kCount = 20000;
    auto answer = nlohmann::json::array();
    for (int i = 0; i < kCount; ++i) {
        const std::string extension = std::to_string(10000 + i);
        answer.push_back({{"email", "colleague" + extension + "@example.test"},
                          {"firstName", "Ann"},
                          {"id", 1000 + i},
                          {"imAddress", "ctx" + extension + "@chat.example.test"},
                          {"lastName", "Lee" + std::to_string(i)},
                          {"numbers",
                           {{{"number", extension}, {"type", "INTERNAL"}},
                            {{"number", "030 12" + extension}, {"type", "EXTERNAL"}},
                            {{"number", "030 1234000"}, {"type", "DISPLAY"}}}}});
    }
    const std::size_t answerBytes = serveList("/api/v1/participants", answer);
    auto manager = managerOfTheServer();
    const RoadBytes bytes = measureRoad(
        "colleague", kCount, answerBytes,
        [&] { return manager->participantControllerRestController()->get(std::nullopt).get(); },
        [](const auto& e) { return framework::makeParticipant(e); });
    // A colleague keeps its four texts in one block and its three numbers
    // in another, and reads its sort string from its name parts (about 256
    // bytes); as optional strings beside a number object per number and
    // one for the chat address it took 990, with a copy of the sort string
    // and the number block's length kept beside it 304, with a pointer of
    // its own for a sort string of other text and its sort form apart from
    // the texts' flags 273.
    EXPECT_LT(bytes.records, 265.0);
    // The road keeps the records and their index, about 2.1 times the
    // answer: it held 1 395 bytes a colleague (5.3 times).
    EXPECT_LT(bytes.indexed, 620.0);
    // The index's share: the identifier, number forms and chat address in
    // packed maps, and the normaliser's packed entry of the external number
    // (about 45 bytes; a hash node with two strings took 110, 387 in all).
    // Every colleague shows the company's display number: with each of its
    // copies' characters kept unnamed in the packed keys it took 251, with
    // each packed key's length stored beside its place 237 (about 220 now).
    EXPECT_LT(bytes.indexShare(), 228.0);
    // What the decoding freed is mostly reused; the process stays within
    // twice the heap it uses.
    EXPECT_LT(bytes.resident, 2.0 * bytes.indexed) << contactstest::heapArenas();
}

// The speed dial's road at 20 000 internal keys, each named, as the PBX
// provisions them.
TEST_F(ContactRestRoadTest, TwentyThousandSpeedDialKeysHoldAFewTimesTheirAnswerAfterTheRoad) {
    constexpr int kCount = 20000;
    auto answer = nlohmann::json::array();
    for (int i = 0; i < kCount; ++i) {
        const std::string extension = std::to_string(5000 + i);
        answer.push_back({{"buttonId", i + 1},
                          {"caption", "Key " + std::to_string(i + 1)},
                          {"diallingNow", false},
                          {"estimatedEmail", ""},
                          {"estimatedFullNumber", extension},
                          {"imAddress", ""},
                          {"internal", true},
                          {"origin", "TelephoneSip"},
                          {"phoneNumber", extension},
                          {"readOnly", false}});
    }
    const std::size_t answerBytes = serveList("/api/v1/settings/provisioned/quick-diallings", answer);
    auto manager = managerOfTheServer();
    const RoadBytes bytes = measureRoad(
        "speed-dial key", kCount, answerBytes,
        [&] { return manager->settingsControllerRestController()->getProvisionedQuickDiallings().get(); },
        [](const auto& e) { return framework::makeKurzwahl(e); });
    // A key is one object, its name and three optional texts in one block,
    // and its list slot (about 193 bytes); with those texts as three
    // optional strings it took 304, with a copy of its name as its sort
    // string, a slot for its linked contact larger than a pointer and its
    // flags apart 336, with its name as a string of its own and its flags
    // apart from the texts' 241.
    EXPECT_LT(bytes.records, 205.0);
}

}  // namespace


