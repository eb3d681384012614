// Source index lists: creation from the file and the source, the freshness
// rule of the reverse maps, the file forms, and a failed write.

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ContactIndexTestSupport.h"
#include "framework/Contacts/ContactMappingList.h"
#include "framework/Contacts/PersistantValues.h"
#include "testsupport/ProcessStatus.h"

namespace {

using framework::ContactMappingList;
using framework::IdentifierMap;
using framework::Participant;
using framework::PersistantValues;
using framework::RawLabel;
using namespace std::chrono_literals;

std::string named(const IdentifierMap& map, std::string_view key) {
    const auto identifier = map.find(key);
    return identifier ? std::string(*identifier) : "(absent)";
}

// The reverse maps keep each identifier once: a key assigned again names
// its last identifier, and a contact's many forms share one.
TEST(IdentifierMapTest, LastAssignmentWinsAndAbsentKeysNameNothing) {
    IdentifierMap::Builder builder;
    for (const char* key : {"+4930", "+4940", "04930"}) builder.assign(key, "Partipant-1");
    builder.assign("+4950", "Partipant-2");
    builder.assign("+4930", "Partipant-2");  // a later contact with the same number
    builder.assign("a", "Partipant-1");
    const IdentifierMap map = std::move(builder).build();
    struct Row {
        const char* key;
        const char* identifier;
    };
    for (const Row& row : {Row{"+4930", "Partipant-2"}, Row{"+4940", "Partipant-1"}, Row{"04930", "Partipant-1"},
                           Row{"+4950", "Partipant-2"}, Row{"a", "Partipant-1"}, Row{"+49", "(absent)"},
                           Row{"", "(absent)"}, Row{"+49300", "(absent)"}}) {
        EXPECT_EQ(named(map, row.key), row.identifier) << row.key;
    }
    EXPECT_EQ(map.size(), 5u);
    std::vector<std::string> keys;
    map.forEach([&](std::string_view key, std::string_view) { keys.emplace_back(key); });
    EXPECT_EQ(keys, (std::vector<std::string>{"+4930", "+4940", "+4950", "04930", "a"}));

    // Equal keys are not enough: the identifiers they name must be equal too.
    IdentifierMap::Builder other;
    for (const char* key : {"+4930", "+4950"}) other.assign(key, "Partipant-2");
    for (const char* key : {"+4940", "04930", "a"}) other.assign(key, "Partipant-3");
    EXPECT_FALSE(std::move(other).build() == map);
    EXPECT_TRUE(IdentifierMap{} == std::move(IdentifierMap::Builder{}).build());
}

// Maps built together keep each identifier once between them, also one
// that comes back after others (a file's keys come in key order, a
// contact's forms apart), while each map keeps its own keys.
TEST(IdentifierMapTest, MapsBuiltTogetherShareEachIdentifierOnce) {
    IdentifierMap::Builder builder(2);
    constexpr int kContacts = 300;  // past the table's first growth
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kContacts; ++i) {
            const std::string id = "Partipant-" + std::to_string(1000 + i);
            builder.assign(0, std::to_string(round) + "-" + std::to_string(i), id);
            if (round == 0) builder.assign(1, "c" + std::to_string(i) + "@chat.test", id);
        }
    }
    builder.assign(1, "c0@chat.test", "Partipant-9999");  // the last assignment wins here too
    const auto maps = std::move(builder).buildAll();
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].size(), 3u * kContacts);
    EXPECT_EQ(maps[1].size(), std::size_t{kContacts});
    ASSERT_NE(maps[0].identifiers(), nullptr);
    EXPECT_EQ(maps[0].identifiers(), maps[1].identifiers());
    EXPECT_EQ(maps[0].identifiers()->size(), kContacts + 1u);
    for (int i : {0, 1, 63, 64, 299}) {
        const std::string id = "Partipant-" + std::to_string(1000 + i);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(named(maps[0], std::to_string(round) + "-" + std::to_string(i)), id);
        }
        EXPECT_EQ(named(maps[1], "c" + std::to_string(i) + "@chat.test"), i == 0 ? "Partipant-9999" : id);
        EXPECT_EQ(named(maps[1], std::to_string(0) + "-" + std::to_string(i)), "(absent)") << "the keys are each map's";
    }
}

class MappingListTest : public contactstest::IndexFixture {
protected:
    std::shared_ptr<ContactMappingList<Participant>> makeList(std::optional<std::filesystem::path> url,
                                                              std::optional<std::vector<Participant::Ptr>> elements = std::nullopt) {
        ContactMappingList<Participant>::TypedCreator creator;
        if (elements) creator = [elements] { return elements; };
        return ContactMappingList<Participant>::make(std::move(url), creator, [this] { return wallNow(); });
    }
    std::filesystem::path file() const { return container / "participantMap.cache"; }

    std::vector<Participant::Ptr> two() {
        return {contactstest::participant(1, {{"030 1234567", RawLabel::work}}, "one@chat.example.test"),
                contactstest::participant(2, {{"040 7654321", RawLabel::work}})};
    }
};

TEST_F(MappingListTest, FirstStartRebuildsAndWritesTheFile) {
    auto list = makeList(file(), two());
    EXPECT_EQ(log->count("Error in Reading Cache file://" + file().string()), 1);
    EXPECT_EQ(log->count("Values: Participant: "), 1);
    EXPECT_EQ(log->count(" for 2"), 1);
    EXPECT_EQ(log->count("time Participant:"), 1);
    EXPECT_EQ(list->elements()->contactMap.size(), 2u);
    EXPECT_TRUE(list->persistantValues()->numberCache.empty());  // creation never rebuilds

    list->update(two());
    list->waitForRebuilds();
    EXPECT_EQ(log->count("with  Participant: 2 Elements"), 1);
    const auto maps = list->persistantValues();
    EXPECT_EQ(maps->numberOfContacts, 2);
    EXPECT_EQ(maps->creationDate, wallNow());
    EXPECT_EQ(named(maps->imCache, "one@chat.example.test"), "Partipant-1");
    EXPECT_EQ(named(maps->numberCache, formatter->comparisonForm("030 1234567")), "Partipant-1");

    auto read = PersistantValues::read(file());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->numberCache, maps->numberCache);
    EXPECT_EQ(read->imCache, maps->imCache);
    EXPECT_EQ(read->creationDate, maps->creationDate);
    EXPECT_EQ(testsupport::readTextFile(file()).substr(0, 8), "bplist00");

    // The next process trusts the file as it is.
    log->clear();
    auto again = makeList(file(), std::vector<Participant::Ptr>{});
    EXPECT_EQ(log->count("PersistantValues Participant: "), 1);
    EXPECT_EQ(again->persistantValues()->numberCache, maps->numberCache);
}

// Maps younger than a day stay for a delivery that holds the identifiers,
// numbers and chat addresses of the elements held, in their order; any
// other delivery rebuilds them, also one of as many elements.
TEST_F(MappingListTest, FreshnessDecidesTheRebuild) {
    enum class Delivery { same, numberMoved, chatMoved, reordered, added };
    struct Row {
        const char* what;
        long long ageSeconds;  // wall time since the last rebuild
        Delivery delivery;
        bool rebuilds;
    };
    for (const Row& row : {Row{"fresh", 100, Delivery::same, false},
                           Row{"a number moved", 100, Delivery::numberMoved, true},
                           Row{"a chat address moved", 100, Delivery::chatMoved, true},
                           Row{"the same contacts reordered", 100, Delivery::reordered, true},
                           Row{"count changed", 100, Delivery::added, true},
                           Row{"just under a day", 86399, Delivery::same, false},
                           Row{"a day old", 86400, Delivery::same, true},
                           Row{"built in the future", -5000, Delivery::same, false}}) {
        wallOffset = 0;
        auto list = makeList(std::nullopt);
        list->update(two());
        list->waitForRebuilds();
        const auto built = list->persistantValues();
        wallOffset = row.ageSeconds;
        auto delivered = two();  // new objects of the same records
        switch (row.delivery) {
            case Delivery::same: break;
            case Delivery::numberMoved:
                delivered[0] = contactstest::participant(1, {}, "one@chat.example.test");
                delivered[1] = contactstest::participant(2, {{"040 7654321", RawLabel::work}, {"030 1234567", RawLabel::work}});
                break;
            case Delivery::chatMoved:
                delivered[0] = contactstest::participant(1, {{"030 1234567", RawLabel::work}});
                delivered[1] = contactstest::participant(2, {{"040 7654321", RawLabel::work}}, "one@chat.example.test");
                break;
            case Delivery::reordered: std::swap(delivered[0], delivered[1]); break;
            case Delivery::added: delivered.push_back(contactstest::participant(3, {})); break;
        }
        list->update(delivered);
        list->waitForRebuilds();
        EXPECT_EQ(list->persistantValues() != built, row.rebuilds) << row.what;
        // The elements are new either way.
        EXPECT_EQ(list->elements()->list.size(), delivered.size()) << row.what;
        if (row.delivery == Delivery::numberMoved) {
            EXPECT_EQ(named(list->persistantValues()->numberCache, formatter->comparisonForm("030 1234567")),
                      "Partipant-2");
        }
    }
}

TEST_F(MappingListTest, LaterElementsWinInBothMaps) {
    auto list = makeList(std::nullopt);
    auto first = contactstest::participant(1, {{"030 1234567", RawLabel::work}}, "same@chat.example.test");
    auto second = contactstest::participant(2, {{"030 1234567", RawLabel::work}}, "same@chat.example.test");
    auto twin = contactstest::participant(1, {}, std::nullopt);
    auto bare = contactstest::participant(4, {});
    list->update({first, second, twin, bare});
    list->waitForRebuilds();
    const auto state = list->state();
    EXPECT_EQ(named(state.persistantValues->imCache, "same@chat.example.test"), "Partipant-2");
    EXPECT_EQ(named(state.persistantValues->numberCache, formatter->comparisonForm("030 1234567")), "Partipant-2");
    EXPECT_EQ(state.elements->list.size(), 4u);
    EXPECT_EQ(state.elements->contact("Partipant-1"), twin);
    EXPECT_TRUE(state.elements->contact("Partipant-4"));
    EXPECT_FALSE(state.elements->contact("Partipant-3"));
    EXPECT_EQ(state.elements->distinct(), (std::vector<framework::ContactSourceList::ContactPtr>{twin, second, bare}));
}

TEST_F(MappingListTest, FileFormsAreReadOrRejectedWhole) {
    const std::string xmlHead =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>numberCache</key><dict><key>+49301234567</key><string>Partipant-1</string></dict>"
        "<key>imCache</key><dict><key>a@b</key><string>Partipant-1</string></dict>";
    const std::string count = "<key>numberOfContacts</key><integer>1</integer>";
    const std::string date = "<key>creationDate</key><date>2024-01-02T03:04:05Z</date>";
    struct Row {
        const char* what;
        std::string text;
        bool accepted;
    };
    for (const Row& row : {Row{"xml", xmlHead + count + date + "</dict></plist>", true},
                           Row{"extra key", xmlHead + count + date + "<key>more</key><true/></dict></plist>", true},
                           Row{"missing date", xmlHead + count + "</dict></plist>", false},
                           Row{"wrong type", xmlHead + "<key>numberOfContacts</key><string>1</string>" + date +
                                                 "</dict></plist>", false},
                           Row{"torn binary", "bplist00\x01\x02", false}, Row{"empty", "", false}}) {
        ASSERT_TRUE(testsupport::writeTextFile(file(), row.text));
        log->clear();
        auto list = makeList(file());
        const auto maps = list->persistantValues();
        EXPECT_EQ(log->count("Error in Reading Cache "), row.accepted ? 0 : 1) << row.what;
        EXPECT_EQ(maps->imCache.count("a@b"), row.accepted ? 1u : 0u) << row.what;
        if (row.accepted) {
            EXPECT_EQ(maps->numberOfContacts, 1) << row.what;
            EXPECT_EQ(maps->creationDate, std::chrono::sys_days{std::chrono::January / 2 / 2024} + 3h + 4min + 5s);
        }
    }
}

TEST_F(MappingListTest, FailedWriteKeepsTheMapsInMemory) {
    const auto blocked = container / "blocked";
    std::filesystem::create_directories(blocked / "participantMap.cache");  // a folder where the file goes
    auto list = makeList(blocked / "participantMap.cache");
    list->update(two());
    list->waitForRebuilds();
    EXPECT_EQ(log->count("Error in writing Persistance to file://"), 1);
    EXPECT_EQ(list->persistantValues()->numberOfContacts, 2);
    EXPECT_EQ(list->persistantValues()->imCache.size(), 1u);
}

TEST_F(MappingListTest, ResetEmptiesTheListAndDeletesItsFile) {
    auto list = makeList(file());
    list->update(two());
    list->waitForRebuilds();
    ASSERT_TRUE(std::filesystem::exists(file()));
    list->update(std::vector<Participant::Ptr>(two()));  // fresh: no rebuild
    list->reset();
    list->waitForRebuilds();
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(list->elements()->list.empty());
    EXPECT_TRUE(list->persistantValues()->numberCache.empty());
}

// The index file is written from the maps an object at a time; its bytes
// stay those of the whole document the property-list library makes, which
// the files already stored and any reader rely on.
class IndexFileTest : public MappingListTest {
protected:
    static IdentifierMap mapOf(std::vector<std::pair<std::string, std::string>> entries) {
        IdentifierMap::Builder builder;
        for (auto& [key, identifier] : entries) builder.assign(std::move(key), identifier);
        return std::move(builder).build();
    }

    // The file write() leaves against the document's bytes, and the file
    // read back (the library cannot read its own file of texts that are not
    // UTF-8, which then is built anew).
    void expectDocumentBytes(const PersistantValues& values, const std::string& what, bool readable) {
        ASSERT_TRUE(values.write(file())) << what;
        const auto document = values.encode();
        ASSERT_TRUE(document) << what;
        EXPECT_TRUE(testsupport::readTextFile(file()) == *document) << what;
        if (!readable) return;
        const auto read = PersistantValues::read(file());
        ASSERT_TRUE(read) << what;
        EXPECT_EQ(read->numberOfContacts, values.numberOfContacts) << what;
        EXPECT_EQ(read->creationDate, values.creationDate) << what;
    }
};

TEST_F(IndexFileTest, SmallMapsOfEveryShapeKeepTheDocumentsBytes) {
    std::vector<std::pair<std::string, std::string>> fifteen;
    for (int i = 0; i < 15; ++i) fifteen.emplace_back("+4930" + std::to_string(i), "Partipant-" + std::to_string(i / 4));
    const std::string longText(300, 'x');
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> numbers;
        std::vector<std::pair<std::string, std::string>> chats;
    };
    const std::vector<Row> rows = {
        {"empty", {}, {}},
        {"one each, the identifier shared", {{"+4930", "Partipant-1"}}, {{"a@b", "Partipant-1"}}},
        {"fifteen entries take a length", fifteen, {}},
        {"a long text", {{longText, longText}}, {{"a@b", longText}}},
        {"a chat address that is also a number form", {{"a@b", "Partipant-1"}, {"b@c", "Partipant-2"}},
         {{"a@b", "Partipant-2"}, {"c@d", "Partipant-2"}}},
        {"keys named as the top-level keys",
         {{"imCache", "numberOfContacts"}, {"numberCache", "Partipant-1"}, {"creationDate", "imCache"}},
         {{"numberOfContacts", "Partipant-1"}, {"imCache", "Partipant-2"}}},
        {"non-ASCII texts", {{"+49 ä", "Partipant-ö"}, {"ü", "€"}},
         {{"\xF0\x9F\x98\x80@chat", "Partipant-\xE2\x82\xAC"}, {"名前@chat", "名"}}},
        {"texts that are not UTF-8",
         {{"\xFF", "a\xC3"}, {"b\xE2\x82", "\x80x"}, {"c\xF0\x9F\x98", "\xC3\xA4\xFE"}},
         {{"\xF0\x80\x80\x80", "\xC3\x28"}}},
        {"a NUL byte (the document's own road)", {{std::string("+49\0" "30", 5), "Partipant-1"}, {"+49", "P"}},
         {{"a@b", std::string("P\0Q", 3)}}},
    };
    for (const Row& row : rows) {
        PersistantValues values;
        values.numberOfContacts = static_cast<std::int64_t>(row.numbers.size() + 300);
        values.creationDate = wallNow() + 123456us;
        values.numberCache = mapOf(row.numbers);
        values.imCache = mapOf(row.chats);
        expectDocumentBytes(values, row.what, std::string_view(row.what) != "texts that are not UTF-8");
    }
    PersistantValues undated;
    EXPECT_FALSE(undated.write(file()));
}

// The file is read from its bytes by its own offsets and lengths: a torn
// file is refused, and an altered one is read or refused, never read past.
TEST_F(IndexFileTest, TornOrAlteredFilesAreRefusedOrRead) {
    PersistantValues values;
    values.numberOfContacts = 2;
    values.creationDate = wallNow();
    std::vector<std::pair<std::string, std::string>> numbers;
    for (int i = 0; i < 16; ++i) numbers.emplace_back("+4930" + std::to_string(i), "Partipant-" + std::to_string(i % 2));
    values.numberCache = mapOf(numbers);
    values.imCache = mapOf({{"a@b", "Partipant-1"}});
    const auto bytes = values.encode();
    ASSERT_TRUE(bytes);
    const auto whole = PersistantValues::decode(*bytes);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->numberCache == values.numberCache);
    for (std::size_t length = 0; length < bytes->size(); ++length) {
        EXPECT_FALSE(PersistantValues::decode(std::string_view(*bytes).substr(0, length))) << length;
    }
    int accepted = 0;
    for (std::size_t at = 0; at < bytes->size(); ++at) {
        for (const unsigned char flip : {0x01, 0x0F, 0x80, 0xFF}) {
            std::string altered = *bytes;
            altered[at] = static_cast<char>(altered[at] ^ flip);
            const auto read = PersistantValues::decode(altered);
            if (!read) continue;
            ++accepted;
            EXPECT_LE(read->numberCache.size() + read->imCache.size(), 17u) << at;
        }
    }
    EXPECT_GT(accepted, 0);  // a changed letter of a text still reads
}

// A company's colleagues make an index file of many megabytes: its document
// (a node and a copy of each text) and the document's bytes took the
// process's peak 14.7 times the file higher while the index was written,
// and the document 13.4 times above the maps while it was read back; read
// into a builder of a string object per key, 5.3 times. The file is long
// enough here for three-byte references and offsets.
TEST_F(IndexFileTest, ALongIndexIsWrittenWithoutADocumentOfIt) {
    constexpr int kColleagues = 40000;
    PersistantValues values;
    values.numberOfContacts = kColleagues;
    values.creationDate = wallNow();
    const long long heapBeforeBuild = contactstest::heapInUse();
    {
        // As the index builds them: a colleague's forms, then his address.
        IdentifierMap::Builder maps(2);
        for (int i = 0; i < kColleagues; ++i) {
            const std::string id = "Partipant-" + std::to_string(100000 + i);
            for (const char* prefix : {"+49891", "0891", "891", "+491711", "01711"}) {
                maps.assign(0, prefix + std::to_string(100000 + i), id);
            }
            maps.assign(1, "colleague" + std::to_string(i) + "@pbx.example.test", id);
        }
        auto built = std::move(maps).buildAll();
        values.numberCache = std::move(built[0]);
        values.imCache = std::move(built[1]);
    }
    const long long built = contactstest::heapInUse() - heapBeforeBuild;
    // The peak from here on (a write of 5 resets the process's high-water
    // mark); the heap's free pages go back first, or the figures hide what
    // reuses them.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = testsupport::processStatusBytes("VmRSS");
    ASSERT_TRUE(values.write(file()));
    const long long peak = testsupport::processStatusBytes("VmHWM");

    std::size_t size = 0;
    {
        const std::string written = testsupport::readTextFile(file());
        const auto document = values.encode();
        ASSERT_TRUE(document);
        EXPECT_TRUE(written == *document) << written.size() << " bytes against " << document->size();
        size = written.size();
    }

    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long beforeRead = testsupport::processStatusBytes("VmRSS");
    const long long heapBeforeRead = contactstest::heapInUse();
    auto read = PersistantValues::read(file());
    const long long readPeak = testsupport::processStatusBytes("VmHWM");
    const long long held = contactstest::heapInUse() - heapBeforeRead;
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->numberCache == values.numberCache);
    EXPECT_TRUE(read->imCache == values.imCache);
    // The file keeps a colleague's forms apart (in key order): read back,
    // the two maps still hold his identifier once between them.
    ASSERT_NE(read->numberCache.identifiers(), nullptr);
    EXPECT_EQ(read->numberCache.identifiers(), read->imCache.identifiers());
    EXPECT_EQ(read->numberCache.identifiers()->size(), std::size_t{kColleagues});
    // So the maps read hold what the maps built hold (with an identifier
    // per form read, half as much again).
    EXPECT_LT(double(held), 1.1 * double(built)) << held << " bytes read, " << built << " built";
    EXPECT_EQ(read->numberOfContacts, kColleagues);
    EXPECT_EQ(read->creationDate, values.creationDate);

    const double growth = double(peak - before) / double(size);
    // Above what the read maps hold: the file's bytes and the maps' building.
    const double readExtra = double(readPeak - beforeRead - held) / double(size);
    std::cerr << "index file " << size << " bytes; peak growth while writing " << growth
              << " times it, above the read maps while reading " << readExtra << " times it\n";
    EXPECT_LT(growth, 1.5);
    EXPECT_LT(readExtra, 3.5);
}

}  // namespace
