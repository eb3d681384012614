// Ratchet store: groups, members, change sets and pending acknowledgements.

#include "StorageTestSupport.h"
#include "dazerer/Digest.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <nlohmann/json.hpp>

using duzi::SQLiteStoreConv;
using namespace storagetest;

namespace {

// Exercises the group side of the ratchet store through its public calls, on a fresh in-memory
// database for each test. The fixture sets the key, opens the store and hands it a manual clock,
// so a test can move the time the store sees before a write and check the stamp that comes back.
// Most tests write rows, read them back through a different call, then remove some and look at
// what is left. Results are SQLite result codes: 101 means the statement finished, 100 that a row
// was found, 19 that a constraint refused the write.
std::string sha256Of(const std::string& text)
{
    uint8_t digest[32];
    duzi::sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    // The length is given explicitly because a digest may contain zero bytes, at which a C-string
    // constructor would stop.
    return std::string(reinterpret_cast<char*>(digest), 32);
}

class RatchetGroups : public ::testing::Test {
protected:
    // The key must be set before the open, which fails without one. ASSERT_ ends the set-up at the
    // first failure.
    void SetUp() override
    {
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(""));
        store.setTimeSource(clock.source());
    }
    // Returns the raw 32 bytes so they compare directly with sha256Of. A failing call is reported
    // but still yields a string, the zeroed buffer or whatever the store wrote into it.
    std::string memberHash(const std::string& group)
    {
        uint8_t hash[32] = {};
        EXPECT_EQ(101, store.memberListHash(group, hash));
        return std::string(reinterpret_cast<char*>(hash), 32);
    }
    // Declared before the store and therefore destroyed after it, so the time source handed to the
    // store never outlives the clock it reads.
    ManualClock clock;
    SQLiteStoreConv store;
};

} // namespace

TEST_F(RatchetGroups, NewGroupRecordHasItsDefaults)
{
    EXPECT_EQ(101, store.insertGroup("g1", "Group", "owner", "about", 30));
    // The group id is unique: the second insert is refused with 19 and changes nothing, which the
    // name "Group" and maximum read below confirm.
    EXPECT_EQ(19, store.insertGroup("g1", "Again", "owner", "", 30));
    int32_t code = 0;
    auto group = store.listGroup("g1", &code);
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(100, code);
    EXPECT_EQ("g1", (*group)["grpId"]);
    EXPECT_EQ("Group", (*group)["name"]);
    EXPECT_EQ("about", (*group)["desc"]);
    EXPECT_EQ(30, (*group)["maxMbr"]);
    EXPECT_EQ(0, (*group)["mbrCnt"]);
    EXPECT_EQ(1, (*group)["grpA"]);
    EXPECT_EQ(0, (*group)["BSec"]);
    EXPECT_EQ(0, (*group)["BMode"]);
    EXPECT_EQ("", (*group)["Ava"]);
    // This stamp is compared with the system time, within five seconds, and not with the fixture's
    // clock.
    EXPECT_NEAR(static_cast<double>(time(nullptr)), (*group)["grpMT"].get<double>(), 5.0);
    // A missing group gives a null pointer, and the code moves from 100 to 101: the query ran but
    // had no row.
    EXPECT_EQ(nullptr, store.listGroup("none", &code));
    EXPECT_EQ(101, code);
    EXPECT_TRUE(store.hasGroup("g1"));
    EXPECT_FALSE(store.hasGroup("none"));
}

TEST_F(RatchetGroups, AttributeAndSettingChangesStampTheClock)
{
    store.insertGroup("g1", "Group", "owner", "", 30);
    // The clock counts milliseconds while the stamps are seconds, so 1'800'000'000'000 is expected
    // back as 1'800'000'000.
    clock.millis = 1'800'000'000'000;
    EXPECT_EQ(101, store.setGroupAttribute("g1", 4));
    // Setting adds bits to those already there: a new group starts with 1, and 1 | 4 gives 5.
    EXPECT_EQ((std::pair<int32_t, int64_t>{5, 1'800'000'000}), store.getGroupAttribute("g1"));
    EXPECT_EQ(101, store.clearGroupAttribute("g1", 1));
    // Clearing takes away just the named bits: 5 without 1 leaves 4.
    EXPECT_EQ(4, store.getGroupAttribute("g1").first);
    // An unknown group reads as attribute 0 at time 0, so this call alone does not tell a missing
    // group from one with no bits set.
    EXPECT_EQ((std::pair<int32_t, int64_t>{0, 0}), store.getGroupAttribute("none"));
    store.setGroupName("g1", "Renamed");
    store.setGroupBurnTime("g1", 3600, 2);
    store.setGroupAvatarInfo("g1", "avatar");
    store.modifyGroupMaxMembers("g1", 50);
    auto group = store.listGroup("g1");
    EXPECT_EQ("Renamed", (*group)["name"]);
    EXPECT_EQ(3600, (*group)["BSec"]);
    EXPECT_EQ(2, (*group)["BMode"]);
    EXPECT_EQ("avatar", (*group)["Ava"]);
    EXPECT_EQ(50, (*group)["maxMbr"]);
}

TEST_F(RatchetGroups, MemberCountFollowsTheMemberRows)
{
    store.insertGroup("g1", "Group", "owner", "", 30);
    store.insertGroup("g2", "Other", "owner", "", 30);
    EXPECT_EQ(101, store.insertMember("g1", "bob"));
    EXPECT_EQ(101, store.insertMember("g1", "bob"));  // NULL device id: a second row
    EXPECT_EQ(101, store.insertMember("g1", "amy"));
    EXPECT_EQ(101, store.insertMember("g2", "bob"));
    // Two rows for bob and one for amy make 3. The count is of rows, not of distinct names, and
    // bob's row in g2 does not add to it.
    EXPECT_EQ(3, store.listGroup("g1")->at("mbrCnt"));
    EXPECT_TRUE(store.isMemberOfGroup("g1", "amy"));
    EXPECT_FALSE(store.isMemberOfGroup("g2", "amy"));
    // Asks about membership in any group, where isMemberOfGroup asks about one.
    EXPECT_TRUE(store.isGroupMember("bob"));

    SQLiteStoreConv::JsonList groups;
    EXPECT_EQ(101, store.listAllGroupsWithMember("amy", groups));
    ASSERT_EQ(1u, groups.size());
    EXPECT_EQ("g1", groups.front()->at("grpId"));

    std::list<std::string> uuids;
    EXPECT_EQ(101, store.getAllGroupMemberUuids("g1", uuids));
    // The names come back sorted, although bob was inserted first, and a name with two rows
    // appears twice.
    EXPECT_EQ((std::list<std::string>{"amy", "bob", "bob"}), uuids);

    // Removing a member takes every row of that name in the group, so the count drops from 3 to 1
    // in one call.
    EXPECT_EQ(101, store.deleteMember("g1", "bob"));
    EXPECT_EQ(1, store.listGroup("g1")->at("mbrCnt"));
    // Deleting a name that is not there still ends with 101, and the count must not be lowered for
    // it.
    EXPECT_EQ(101, store.deleteMember("g1", "nobody"));
    EXPECT_EQ(1, store.listGroup("g1")->at("mbrCnt"));
    EXPECT_EQ(101, store.deleteAllMembers("g2"));
    EXPECT_EQ(0, store.listGroup("g2")->at("mbrCnt"));
    // Bob's g1 rows went with deleteMember and his g2 row with deleteAllMembers, so no group holds
    // him now.
    EXPECT_FALSE(store.isGroupMember("bob"));
}

TEST_F(RatchetGroups, MemberChangeInsideACallersTransactionKeepsItOpen)
{
    store.insertGroup("g1", "Group", "owner", "", 30);
    // SQLite does not nest transactions, so insertMember has to notice this one and neither begin
    // nor commit its own. Had it committed, the rollback below would have nothing to undo.
    ASSERT_EQ(101, store.beginTransaction());
    EXPECT_EQ(101, store.insertMember("g1", "bob"));
    // Still inside the caller's transaction: rolling it back undoes the member.
    EXPECT_EQ(101, store.rollbackTransaction());
    EXPECT_FALSE(store.isMemberOfGroup("g1", "bob"));
    // The count is undone with the row, so the two cannot drift apart when a caller rolls back.
    EXPECT_EQ(0, store.listGroup("g1")->at("mbrCnt"));
}

TEST_F(RatchetGroups, MemberRecordsAndAttributes)
{
    store.insertGroup("g1", "Group", "owner", "", 30);
    store.insertMember("g1", "bob");
    clock.millis = 1'800'000'000'000;
    EXPECT_EQ(101, store.setMemberAttribute("g1", "bob", 2));
    // A new member starts with attribute 1, so setting 2 gives 3. The time is the manual clock's,
    // in seconds.
    EXPECT_EQ((std::pair<int32_t, int64_t>{3, 1'800'000'000}), store.getMemberAttribute("g1", "bob"));
    EXPECT_EQ(101, store.clearMemberAttribute("g1", "bob", 1));
    auto member = store.getGroupMember("g1", "bob");
    ASSERT_NE(nullptr, member);
    EXPECT_EQ("bob", (*member)["mbrId"]);
    // 3 with bit 1 cleared leaves 2.
    EXPECT_EQ(2, (*member)["mbrA"]);
    EXPECT_EQ(1'800'000'000, (*member)["mbrMT"]);
    EXPECT_EQ(nullptr, store.getGroupMember("g1", "amy"));
    SQLiteStoreConv::JsonList members;
    EXPECT_EQ(101, store.getAllGroupMembers("g1", members));
    EXPECT_EQ(1u, members.size());
}

TEST_F(RatchetGroups, MemberListHashCoversActiveMembersInOrderEachOnce)
{
    store.insertGroup("g1", "Group", "owner", "", 30);
    EXPECT_EQ(sha256Of(""), memberHash("g1"));
    store.insertMember("g1", "b");
    store.insertMember("g1", "a");
    store.insertMember("g1", "b");
    // The input is the member names joined in sorted order with repeats dropped: rows b, a, b hash
    // as "ab". The order of insertion must not matter, or equal groups would give different
    // hashes.
    EXPECT_EQ(sha256Of("ab"), memberHash("g1"));
    // Bit 1 of the attribute marks a member as active. Clearing it takes "a" out of the hash
    // without a call to delete the member.
    store.clearMemberAttribute("g1", "a", 1);
    EXPECT_EQ(sha256Of("b"), memberHash("g1"));
}

TEST_F(RatchetGroups, OneChangeSetPerGroup)
{
    std::string changeSet = "untouched";
    // No change set is not an error: the call ends with 101 and leaves the caller's string as it
    // was, so the code alone does not say whether one was found.
    EXPECT_EQ(101, store.getGroupChangeSet("g1", &changeSet));
    EXPECT_EQ("untouched", changeSet);
    // The explicit length of 3 keeps the embedded zero byte. Built from the literal alone, the
    // string would end after "c".
    EXPECT_EQ(101, store.insertChangeSet("g1", std::string("c\0s", 3)));
    // A second change set is refused rather than replacing the first; it has to be removed before
    // another fits.
    EXPECT_EQ(19, store.insertChangeSet("g1", "second"));
    EXPECT_EQ(101, store.getGroupChangeSet("g1", &changeSet));
    EXPECT_EQ(std::string("c\0s", 3), changeSet);
    EXPECT_EQ(101, store.removeChangeSet("g1"));
    EXPECT_EQ(101, store.insertChangeSet("g1", "second"));
}

TEST_F(RatchetGroups, PendingAcknowledgements)
{
    clock.millis = 1'000'000'000;  // 1,000,000 s
    EXPECT_EQ(101, store.insertWaitAck("g1", "dev1", "u1", 1));
    // Group, device, update id and type together identify a row, so the exact repeat is refused.
    EXPECT_EQ(19, store.insertWaitAck("g1", "dev1", "u1", 1));
    clock.millis = 2'000'000'000;
    EXPECT_EQ(101, store.insertWaitAck("g1", "dev2", "u1", 1));
    EXPECT_EQ(101, store.insertWaitAck("g1", "dev2", "u2", 2));
    EXPECT_TRUE(store.hasWaitAck("g1", "dev1", "u1", 1));
    // The type is part of the match: the same device and update with type 2 is not pending.
    EXPECT_FALSE(store.hasWaitAck("g1", "dev1", "u1", 2));
    // This look-up takes no device and no type; the next one takes a device and neither update id
    // nor type.
    EXPECT_TRUE(store.hasWaitAckGroupUpdate("g1", "u2"));
    EXPECT_TRUE(store.hasWaitAckGroupDevice("g1", "dev2"));
    EXPECT_FALSE(store.hasWaitAckGroupDevice("g1", "dev3"));

    // Rows before the time go; rows at the time stay.
    EXPECT_EQ(101, store.cleanWaitAck(2'000'000));
    EXPECT_FALSE(store.hasWaitAck("g1", "dev1", "u1", 1));
    EXPECT_TRUE(store.hasWaitAck("g1", "dev2", "u1", 1));
    // Removes the type 2 row of dev2, which is u2's, and leaves its type 1 row for u1, removed
    // separately below.
    EXPECT_EQ(101, store.removeWaitAckWithType("g1", "dev2", 2));
    EXPECT_FALSE(store.hasWaitAckGroupUpdate("g1", "u2"));
    EXPECT_EQ(101, store.removeWaitAck("g1", "dev2", "u1", 1));
    EXPECT_FALSE(store.hasWaitAckGroupDevice("g1", "dev2"));
    store.insertWaitAck("g1", "dev1", "u1", 1);
    EXPECT_EQ(101, store.removeWaitAckWithGroup("g1"));
    EXPECT_FALSE(store.hasWaitAckGroupUpdate("g1", "u1"));
}
