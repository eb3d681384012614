// The stored conversation record: records written by earlier versions of the
// library read back to the same state and are written back byte for byte;
// the text stays compact JSON with sorted members whatever the strings hold;
// other layouts of the same record read the same; broken records are refused.
#include "StorageTestSupport.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace {

using duzi::DuziConversation;
using nlohmann::json;

const char* const kLocal = "alice@calvoria.test";
const char* const kPartner = "bob@calvoria.test";

// Written by the library before its record writer was replaced: every key
// set, strings that need escapes and UTF-8, a context id above 2^63, two
// secondaries (one timestamp beyond 32 bits).
const std::string kFullRecord =
    "{\"A0\":{\"private\":\"oKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr8=\",\"public\":\"AcDBwsPExcbHyMnKy"
    "8zNzs/Q0dLT1NXW19jZ2tvc3d7f\"},\"CKr\":\"YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4A=\",\"CKs\":\"QU"
    "JDREVGR0hJSktMTU5PUFFSU1RVVldYWVpbXF1eX2A=\",\"DHIr\":\"AZCRkpOUlZaXmJmam5ydnp+goaKjpKWmp6ipqqusra6v"
    "\",\"DHIs\":{\"private\":\"UFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xtbm8=\",\"public\":\"AXBxcnN0dXZ3e"
    "Hl6e3x9fn+AgYKDhIWGh4iJiouMjY6P\"},\"DHRr\":\"ATAxMjM0NTY3ODk6Ozw9Pj9AQUJDREVGR0hJSktMTU5P\",\"DHRs\""
    ":{\"private\":\"EBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8=\",\"public\":\"ASAhIiMkJSYnKCkqKywtLi8w"
    "MTIzNDU2Nzg5Ojs8PT4/\"},\"Nr\":3,\"Ns\":7,\"PNs\":5,\"RK\":\"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0"
    "eHyA=\",\"alicePreKey\":\"AeDh4uPk5ebn6Onq6+zt7u/w8fLz9PX29/j5+vv8/f7/\",\"contextId\":1844674407370"
    "9551614,\"deviceCreationTime\":\"2024-01-31T12:34:56Z\",\"deviceId\":\"dev-1\",\"deviceName\":\"B\xc3\xbc"
    "ro\\u0001PC\x7f\",\"hwIdentifier\":\"hw-id\",\"identityKeyChanged\":true,\"localDeviceId\""
    ":\"local-9\",\"localUser\":\"alice@calvoria.test\",\"partner\":{\"alias\":\"Bob \\\"the\\\" Builder\\n"
    "\\t\\\\ \xc3\xa9 \xe2\x9c\x93 /\",\"name\":\"bob@calvoria.test\"},\"performRekey_\":true,\""
    "preKeyId\":42,\"ratchet\":1,\"secondaries\":[{\"deviceid\":\"dev-1_2a_1f\",\"prekeyid\":42,\"timesta"
    "mp\":1700000000},{\"deviceid\":\"dev-1_2b_7\",\"prekeyid\":43,\"timestamp\":4102444800}],\"signedPre"
    "KeyId\":-2,\"timestampDecryption_\":\"2024-02-01T00:00:01Z\",\"timestampEncryption_\":\"2024-02-01T0"
    "0:00:02Z\",\"verifiedState\":2,\"versionNumber\":1}";

// The same writer's record of a conversation with nothing set.
const std::string kEmptyRecord =
    "{\"A0\":{\"private\":\"\",\"public\":\"\"},\"CKr\":\"\",\"CKs\":\"\",\"DHIr\":\"\",\"DHIs\":{\"private\":"
    "\"\",\"public\":\"\"},\"DHRr\":\"\",\"DHRs\":{\"private\":\"\",\"public\":\"\"},\"Nr\":0,\"Ns\":0,\"PNs\":"
    "0,\"RK\":\"\",\"alicePreKey\":\"\",\"contextId\":0,\"deviceCreationTime\":\"\",\"deviceId\":\"\",\"devic"
    "eName\":\"\",\"hwIdentifier\":\"\",\"identityKeyChanged\":false,\"localDeviceId\":\"\",\"localUser\":\"al"
    "ice@calvoria.test\",\"partner\":{\"alias\":\"\",\"name\":\"bob@calvoria.test\"},\"performRekey_\":false,"
    "\"preKeyId\":0,\"ratchet\":0,\"signedPreKeyId\":0,\"timestampDecryption_\":\"\",\"timestampEncryption_\":"
    "\"\",\"verifiedState\":0,\"versionNumber\":0}";

std::string bytes(int first, size_t n = 32)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(first + static_cast<int>(i)));
    }
    return s;
}

// Reads text into a fresh conversation of the fixed names; null when refused.
std::unique_ptr<DuziConversation> read(const std::string& text)
{
    auto conv = std::make_unique<DuziConversation>(kLocal, kPartner);
    return conv->deserialize(text) ? std::move(conv) : nullptr;
}

std::string written(const DuziConversation& conv) { return *conv.serialize(); }

// The record with one member replaced (or removed when value is null).
std::string edited(const std::string& record, const char* member, const json& value)
{
    json j = json::parse(record);
    if (value.is_null()) {
        j.erase(member);
    } else {
        j[member] = value;
    }
    return j.dump();
}

TEST(ConversationRecord, EarlierRecordsReadBackAndAreWrittenByteForByte)
{
    auto full = read(kFullRecord);
    ASSERT_NE(nullptr, full);
    EXPECT_EQ(bytes(1), full->getRK());
    EXPECT_EQ(bytes(0x41), full->getCKs());
    EXPECT_EQ(bytes(0x61), full->getCKr());
    ASSERT_TRUE(full->hasDHRs() && full->hasDHRr() && full->hasA0() && full->hasDHIr() && full->hasAlicePreKey());
    EXPECT_EQ(bytes(0x20), full->getDHRs().getPublicKey().getPublicKey());
    EXPECT_EQ(bytes(0x30), full->getDHRr().getPublicKey());
    EXPECT_EQ(7, full->getNs());
    EXPECT_EQ(3, full->getNr());
    EXPECT_EQ(-2, full->getSignedPreKeyId());
    EXPECT_EQ(18446744073709551614ULL, full->getContextId());
    EXPECT_TRUE(full->getRatchetFlag());
    EXPECT_TRUE(full->isPerformReKey());
    EXPECT_EQ("Bob \"the\" Builder\n\t\\ \xc3\xa9 \xe2\x9c\x93 /", full->getPartner().getAlias());
    EXPECT_EQ(std::string("B\xc3\xbcro\x01PC\x7f"), full->getDeviceName());
    ASSERT_EQ(2u, full->secondaries().size());
    EXPECT_EQ(4102444800, full->secondaries().back().timestamp);
    EXPECT_EQ(kFullRecord, written(*full));

    auto empty = read(kEmptyRecord);
    ASSERT_NE(nullptr, empty);
    EXPECT_FALSE(empty->hasDHRs() || empty->hasDHIs() || empty->hasA0() || empty->hasDHRr());
    EXPECT_TRUE(empty->getRK().empty());
    EXPECT_FALSE(empty->getRatchetFlag());
    EXPECT_EQ(kEmptyRecord, written(*empty));
    EXPECT_EQ(kEmptyRecord, written(DuziConversation(kLocal, kPartner)));
}

TEST(ConversationRecord, TextIsCompactSortedJsonWhateverTheStringsHold)
{
    DuziConversation conv(kLocal, kPartner);
    using namespace std::string_literals;
    conv.getPartner().setAlias("tab\there, \"quoted\", back\\slash, nul\0, bell\x07, \xf0\x9f\x98\x80"s);
    conv.setDeviceName("\x1f\x7f/\xe2\x82\xac");
    conv.setHwIdentifier("\b\f\n\r");
    conv.setRK(bytes(9));
    const std::string text = written(conv);
    // A JSON library's own compact output of the parsed text is the text.
    EXPECT_EQ(json::parse(text).dump(), text);
    auto back = read(text);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(conv.getPartner().getAlias(), back->getPartner().getAlias());
    EXPECT_EQ(conv.getDeviceName(), back->getDeviceName());
    EXPECT_EQ(conv.getHwIdentifier(), back->getHwIdentifier());
    EXPECT_EQ(text, written(*back));
}

TEST(ConversationRecord, BytesThatAreNotUtf8AreReplacedAndTheRecordStaysReadable)
{
    DuziConversation conv(kLocal, kPartner);
    conv.setDeviceName("ok\xff\xc3(\xed\xa0\x80"
                       "end");  // stray byte, cut sequence, surrogate
    conv.setRK(bytes(3));
    const std::string text = written(conv);
    auto back = read(text);
    ASSERT_NE(nullptr, back);
    const std::string replacement = "\xef\xbf\xbd";
    EXPECT_EQ("ok" + replacement + replacement + "(" + replacement + replacement + replacement + "end",
              back->getDeviceName());
    EXPECT_EQ(bytes(3), back->getRK());
    EXPECT_NO_THROW(json::parse(text));
}

TEST(ConversationRecord, OtherLayoutsOfTheSameRecordReadTheSame)
{
    json reordered = json::parse(kFullRecord);
    nlohmann::ordered_json reversed;
    for (auto it = reordered.rbegin(); it != reordered.rend(); ++it) {
        reversed[it.key()] = *it;
    }
    const struct {
        const char* what;
        std::string text;
    } layouts[] = {
        {"indented", json::parse(kFullRecord).dump(2)},
        {"members in reverse order", reversed.dump()},
        {"non-ASCII as \\u escapes", json::parse(kFullRecord).dump(-1, ' ', true)},
        {"unknown member", edited(kFullRecord, "futureMember", json::array({1.5, "x", nullptr}))},
        {"escaped slash", std::string(kFullRecord).replace(kFullRecord.find(" /"), 2, " \\/")},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        auto conv = read(layout.text);
        ASSERT_NE(nullptr, conv);
        EXPECT_EQ(kFullRecord, written(*conv));
    }
}

TEST(ConversationRecord, OptionalMembersTakeTheirDefaults)
{
    // Members that older writers may not have written.
    std::string sparse = kFullRecord;
    for (const char* member : {"deviceName", "deviceCreationTime", "deviceId", "localDeviceId", "hwIdentifier",
                               "verifiedState", "timestampDecryption_", "timestampEncryption_", "performRekey_",
                               "secondaries", "ratchet", "A0", "DHRr", "RK"}) {
        sparse = edited(sparse, member, nullptr);
    }
    auto conv = read(sparse);
    ASSERT_NE(nullptr, conv);
    EXPECT_TRUE(conv->getDeviceName().empty() && conv->getDeviceId().empty() && conv->getDecryptionTime().empty());
    EXPECT_FALSE(conv->isPerformReKey());
    EXPECT_TRUE(conv->secondaries().empty());
    EXPECT_TRUE(conv->getRatchetFlag());  // no "ratchet": the flag is set
    EXPECT_FALSE(conv->hasA0() || conv->hasDHRr());
    EXPECT_TRUE(conv->getRK().empty());
    EXPECT_EQ(3, conv->getNr());

    const struct {
        const char* member;
        json value;
        bool ratchet;
        bool reKey;
    } flags[] = {
        {"ratchet", 0, false, true},
        {"ratchet", 7, true, true},
        {"ratchet", "0", true, true},  // only the number 0 clears it
        {"performRekey_", 0, true, false},
        {"performRekey_", 2, true, true},
        {"performRekey_", false, true, false},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.value.dump());
        auto flagged = read(edited(kFullRecord, c.member, c.value));
        ASSERT_NE(nullptr, flagged);
        EXPECT_EQ(c.ratchet, flagged->getRatchetFlag());
        EXPECT_EQ(c.reKey, flagged->isPerformReKey());
    }
}

TEST(ConversationRecord, BrokenRecordsAreRefused)
{
    const struct {
        const char* what;
        std::string text;
    } broken[] = {
        {"empty", ""},
        {"not JSON", "not a record"},
        {"an array", "[1,2]"},
        {"cut short", kFullRecord.substr(0, kFullRecord.size() / 2)},
        {"trailing text", kFullRecord + "x"},
        {"missing Ns", edited(kFullRecord, "Ns", nullptr)},
        {"missing contextId", edited(kFullRecord, "contextId", nullptr)},
        {"Ns as text", edited(kFullRecord, "Ns", "7")},
        {"identityKeyChanged as number", edited(kFullRecord, "identityKeyChanged", 1)},
        {"partner without alias", edited(kFullRecord, "partner", {{"name", "bob"}})},
        {"key pair without public", edited(kFullRecord, "DHRs", {{"private", ""}})},
        {"public key too short", edited(kFullRecord, "DHRr", "AAAA")},
        {"public key of another curve", edited(kFullRecord, "DHIr", "AjAxMjM0NTY3ODk6Ozw9Pj9AQUJDREVGR0hJSktMTU5P")},
        {"private key too short", edited(kFullRecord, "A0", {{"private", "AAAA"}, {"public", json::parse(kFullRecord)["A0"]["public"]}})},
        {"secondary not an object", edited(kFullRecord, "secondaries", json::array({1}))},
        {"deviceName as number", edited(kFullRecord, "deviceName", 5)},
        {"raw byte that is not UTF-8", std::string(kEmptyRecord).replace(kEmptyRecord.find("\"deviceId\":\"\"") + 12, 0, "\xff")},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nullptr, read(c.text));
    }
}

// A conversation kept from the last job is taken instead of parsing only
// while the encrypted file still holds the record it stored: another
// connection's write, a rolled-back store and a deleted row each make the
// load read the file's record; a kept one of another device stays kept.
TEST(ConversationRecord, AKeptConversationIsTakenOnlyWhileTheFileHoldsWhatItStored)
{
    storagetest::TestFolder folder;
    const std::string path = folder.file("ratchet.db");
    duzi::SQLiteStoreConv store;
    duzi::SQLiteStoreConv other;
    ASSERT_TRUE(store.setKey(storagetest::kKey));
    ASSERT_EQ(0, store.openStore(path));
    ASSERT_TRUE(other.setKey(storagetest::kKey));
    ASSERT_EQ(0, other.openStore(path));
    auto stored = [&](duzi::SQLiteStoreConv& into, const std::string& root) {
        auto conv = DuziConversation::loadConversation(kLocal, kPartner, "dev-1", into);
        conv->setRK(root);
        EXPECT_EQ(0, conv->storeConversation(into));
        return conv;
    };
    auto load = [&](std::unique_ptr<DuziConversation>& kept) {
        return DuziConversation::loadConversation(kLocal, kPartner, "dev-1", store, kept);
    };

    // The first store makes the row; conversations read from it are valid.
    stored(store, bytes(0));
    std::unique_ptr<DuziConversation> kept = stored(store, bytes(1));
    const DuziConversation* keptAddress = kept.get();
    auto taken = load(kept);
    EXPECT_EQ(keptAddress, taken.get()) << "unchanged: no parse";
    EXPECT_EQ(nullptr, kept);
    EXPECT_TRUE(taken->isValid());

    // Another connection to the same file writes the record.
    kept = std::move(taken);
    stored(other, bytes(2));
    taken = load(kept);
    EXPECT_NE(keptAddress, taken.get());
    EXPECT_EQ(bytes(2), taken->getRK());
    EXPECT_EQ(nullptr, kept) << "a stale one is dropped";

    // Stored inside a transaction that then rolled back.
    // The store's codes: 0 and SQLite's 100 and 101 are successes.
    auto ok = [](int32_t code) { return code == 0 || code >= 100; };
    ASSERT_TRUE(ok(store.beginTransaction()));
    kept = stored(store, bytes(3));
    ASSERT_TRUE(ok(store.rollbackTransaction()));
    keptAddress = kept.get();
    taken = load(kept);
    EXPECT_NE(keptAddress, taken.get());
    EXPECT_EQ(bytes(2), taken->getRK());

    // A kept conversation of another device is neither taken nor dropped.
    auto elsewhere = DuziConversation::loadConversation(kLocal, kPartner, "dev-2", store);
    elsewhere->setRK(bytes(4));
    ASSERT_EQ(0, elsewhere->storeConversation(store));
    kept = DuziConversation::loadConversation(kLocal, kPartner, "dev-2", store);
    taken = load(kept);
    EXPECT_EQ(bytes(2), taken->getRK());
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ("dev-2", kept->getDeviceId());

    // Its row deleted, the device has no session however it was kept.
    ASSERT_TRUE(ok(other.deleteConversation(kPartner, "dev-2", kLocal)));
    taken = DuziConversation::loadConversation(kLocal, kPartner, "dev-2", store, kept);
    EXPECT_FALSE(taken->isValid());
}

} // namespace
