// Ratchet store: groups, members and change sets.

#include "dazerer/storage/SQLiteStoreConv.h"

#include "StoreConvInternal.h"
#include "dazerer/Digest.h"
#include "dazerer/Logger.h"

#include <nlohmann/json.hpp>

namespace duzi {

namespace {

const char* const dropGroups = "DROP TABLE groups;";
const char* const createGroups =
    "CREATE TABLE groups (groupId VARCHAR NOT NULL PRIMARY KEY, name VARCHAR NOT NULL, ownerId VARCHAR NOT NULL, "
    "description VARCHAR, memberCount INTEGER, maxMembers INTEGER, attributes INTEGER, lastModified TIMESTAMP "
    "DEFAULT(strftime('%s', 'NOW')),burnTime INTEGER, avatarInfo VARCHAR, burnMode INTEGER);";
const char* const dropMembers = "DROP TABLE members;";
const char* const createMembers =
    "CREATE TABLE members (memberId VARCHAR NOT NULL, groupId VARCHAR NOT NULL, deviceId VARCHAR, ownName VARCHAR, "
    "attributes INTEGER, lastModified TIMESTAMP DEFAULT(strftime('%s', 'NOW')), PRIMARY KEY(memberId, groupId, "
    "deviceId), FOREIGN KEY(groupId) REFERENCES groups(groupId));";
const char* const dropChangeSets = "DROP TABLE changesets;";
const char* const createChangeSets = "CREATE TABLE changesets (groupid VARCHAR NOT NULL, changes BLOB, PRIMARY KEY(groupid));";

const char* const insertGroupsSql =
    "INSERT INTO groups (groupId, name, ownerId, description, maxMembers, memberCount, attributes) VALUES (?1, ?2, ?3, "
    "?4, ?5, ?6, ?7);";
const char* const removeGroup = "DELETE FROM groups WHERE groupId=?1;";
const char* const hasGroupSql =
    "SELECT NULL, CASE EXISTS (SELECT 0 FROM groups WHERE groupId=?1) WHEN 1 THEN 1 ELSE 0 END;";
const char* const selectAllGroups =
    "SELECT groupId, name, ownerId, description, maxMembers, memberCount, attributes, lastModified, burnTime, "
    "burnMode, avatarInfo FROM groups;";
const char* const selectAllGroupsWithParticipant =
    "SELECT g.groupId, g.name, g.ownerId, g.description, g.maxMembers, g.memberCount, g.attributes, g.lastModified, "
    "g.burnTime, g.burnMode, g.avatarInfo FROM groups g INNER JOIN members m ON g.groupId=m.groupId WHERE "
    "m.memberId=?1;";
const char* const selectGroup =
    "SELECT groupId, name, ownerId, description, maxMembers, memberCount, attributes, lastModified, burnTime, "
    "burnMode, avatarInfo FROM groups WHERE groupId=?1;";
const char* const updateGroupMaxMember = "UPDATE groups SET maxMembers=?1 WHERE groupId=?2;";
constexpr RowQuery<int32_t, int64_t> selectGroupAttributeSql{
    "SELECT attributes, lastModified FROM groups WHERE groupId=?1;"};
const char* const setGroupAttributeSql =
    "UPDATE groups SET attributes=attributes|?1, lastModified=?2 WHERE groupId=?3;";
const char* const clearGroupAttributeSql =
    "UPDATE groups SET attributes=attributes&~?1, lastModified=?2 WHERE groupId=?3;";
const char* const setGroupNewName = "UPDATE groups SET name=?1, lastModified=?2 WHERE groupId=?3;";
const char* const setGroupBurn = "UPDATE groups SET burnTime=?1, burnMode=?2, lastModified=?3 WHERE groupId=?4;";
const char* const setGroupAvatar = "UPDATE groups SET avatarInfo=?1, lastModified=?2 WHERE groupId=?3;";
const char* const incrementGroupMemberCount = "UPDATE groups SET memberCount=memberCount+1 WHERE groupId=?1;";
const char* const decrementGroupMemberCount = "UPDATE groups SET memberCount=memberCount-1 WHERE groupId=?1;";
const char* const setGroupMemberCount = "UPDATE groups SET memberCount=?1 WHERE groupId=?2;";

const char* const insertMemberSql = "INSERT INTO members (groupId, memberId, attributes) VALUES (?1, ?2, ?3);";
const char* const removeMember = "DELETE FROM members WHERE groupId=?1 AND memberId=?2;";
const char* const removeAllMembers = "DELETE FROM members WHERE groupId=?1;";
const char* const selectGroupMembers =
    "SELECT groupId, memberId, attributes, lastModified FROM members WHERE groupId=?1 ORDER BY memberId ASC;";
const char* const selectGroupMemberUuids = "SELECT memberId FROM members WHERE groupId=?1 ORDER BY memberId ASC;";
const char* const selectMember =
    "SELECT groupId, memberId, attributes, lastModified FROM members WHERE groupId=?1 AND memberId=?2 ORDER BY "
    "memberId ASC;";
constexpr RowQuery<int32_t, int64_t> selectMemberAttributeSql{
    "SELECT attributes, lastModified FROM members WHERE groupId=?1 AND memberId=?2;"};
const char* const setMemberAttributeSql =
    "UPDATE members SET attributes=attributes|?1, lastModified=?2 WHERE groupId=?3 AND memberId=?4;";
const char* const clearMemberAttributeSql =
    "UPDATE members SET attributes=attributes&~?1, lastModified=?2  WHERE groupId=?3 AND memberId=?4;";
const char* const selectForHash =
    "SELECT DISTINCT memberId FROM members WHERE groupId=?1 AND attributes&?2 ORDER BY memberId ASC;";
const char* const isMemberOfGroupSql =
    "SELECT NULL, CASE EXISTS (SELECT 0 FROM members WHERE groupId=?1 AND memberId=?2) WHEN 1 THEN 1 ELSE 0 END;";
const char* const isGroupMemberSql =
    "SELECT NULL, CASE EXISTS (SELECT 0 FROM members WHERE memberId=?1) WHEN 1 THEN 1 ELSE 0 END;";

const char* const insertChangeSetSql = "INSERT INTO changesets (groupid, changes) VALUES (?1, ?2);";
const char* const removeChangeSetSql = "DELETE FROM changesets WHERE groupid=?1;";
const char* const selectChangeSet = "SELECT groupid, changes FROM changesets WHERE groupid=?1;";

const char* const memberChangeSavepoint = "member_change";

int32_t incrementMemberCount(sqlite3* db, const std::string& groupUuid)
{
    return stepOnce(nullptr, db, incrementGroupMemberCount, groupUuid);
}

int32_t decrementMemberCount(sqlite3* db, const std::string& groupUuid)
{
    return stepOnce(nullptr, db, decrementGroupMemberCount, groupUuid);
}

int32_t setMemberCount(sqlite3* db, const std::string& groupUuid, int32_t count)
{
    return stepOnce(nullptr, db, setGroupMemberCount, count, groupUuid);
}

std::unique_ptr<nlohmann::json> createGroupJson(const SqlStatement& stmt)
{
    auto group = std::make_unique<nlohmann::json>(nlohmann::json::object());
    (*group)[GROUP_ID] = stmt.columnBytes(0);
    (*group)[GROUP__NAME] = stmt.columnBytes(1);
    (*group)[GROUP_OWNER] = stmt.columnBytes(2);
    (*group)[GROUP_DESC] = stmt.columnBytes(3);
    (*group)[GROUP_MAX_MEMBERS] = stmt.columnInt(4);
    (*group)[GROUP_MEMBER_COUNT] = stmt.columnInt(5);
    (*group)[GROUP_ATTRIBUTE] = stmt.columnInt(6);
    (*group)[GROUP_MOD_TIME] = stmt.columnInt64(7);
    (*group)[GROUP_BURN_SEC] = stmt.columnInt64(8);
    (*group)[GROUP_BURN_MODE] = stmt.columnInt(9);
    (*group)[GROUP_AVATAR] = stmt.columnBytes(10);
    return group;
}

std::unique_ptr<nlohmann::json> createMemberJson(const SqlStatement& stmt)
{
    auto member = std::make_unique<nlohmann::json>(nlohmann::json::object());
    (*member)[GROUP_ID] = stmt.columnBytes(0);
    (*member)[MEMBER_ID] = stmt.columnBytes(1);
    (*member)[MEMBER_ATTRIBUTE] = stmt.columnInt(2);
    (*member)[MEMBER_MOD_TIME] = stmt.columnInt64(3);
    return member;
}

} // namespace

int32_t SQLiteStoreConv::createGroupTables()
{
    StoreTrace trace(__func__);
    const char* const tables[][2] = {
        {dropGroups, createGroups}, {dropMembers, createMembers}, {dropChangeSets, createChangeSets}};
    for (const auto& table : tables) {
        const int32_t code = recreateTable(table[0], table[1]);
        if (code != 0) {
            return code;
        }
    }
    return trace.leave(0);
}

int32_t SQLiteStoreConv::insertGroup(const std::string& groupUuid, const std::string& name,
                                     const std::string& ownerUuid, const std::string& description,
                                     int32_t maxMembers)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, insertGroupsSql,
                     groupUuid, name, ownerUuid, description, maxMembers, int32_t{0}, int32_t{1});
}

int32_t SQLiteStoreConv::deleteGroup(const std::string& groupUuid)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, removeGroup, groupUuid);
}

bool SQLiteStoreConv::hasGroup(const std::string& groupUuid, int32_t* code)
{
    StoreTrace trace(__func__);
    bool found = false;
    const int32_t result = sqlCode = runExists(nullptr, db, found, STORE_RECORD, hasGroupSql, groupUuid);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return found;
}

int32_t SQLiteStoreConv::listAllGroups(JsonList& groups)
{
    StoreTrace trace(__func__);
    SqlStatement stmt;
    int32_t result = stmt.prepare(db, selectAllGroups);
    if (result == SQLITE_OK) {
        while ((result = stmt.step()) == SQLITE_ROW) {
            groups.push_back(createGroupJson(stmt));
        }
    }
    if (isSqlFailure(result)) {
        STORE_ERROR();
    }
    sqlCode = result;
    return trace.leave(result);
}

int32_t SQLiteStoreConv::listAllGroupsWithMember(const std::string& memberUuid, JsonList& groups)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode =
        forEachRow(nullptr, db, RecordFailures::All,
                   [&](const SqlStatement& row) { groups.push_back(createGroupJson(row)); },
                   STORE_RECORD, selectAllGroupsWithParticipant, memberUuid);
    return trace.leave(result);
}

std::unique_ptr<nlohmann::json> SQLiteStoreConv::listGroup(const std::string& groupUuid, int32_t* code)
{
    StoreTrace trace(__func__);
    std::unique_ptr<nlohmann::json> group;
    const int32_t result = sqlCode = runOnce(
        nullptr, db, RecordFailures::All,
        [&](const SqlStatement& row) {
            group = createGroupJson(row);
        },
        STORE_RECORD, selectGroup, groupUuid);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return group;
}

int32_t SQLiteStoreConv::modifyGroupMaxMembers(const std::string& groupUuid, int32_t maxMembers)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, updateGroupMaxMember, maxMembers, groupUuid);
}

std::pair<int32_t, int64_t> SQLiteStoreConv::getGroupAttribute(const std::string& groupUuid, int32_t* code) const
{
    StoreTrace trace(__func__);
    std::pair<int32_t, int64_t> attribute{0, 0};
    const int32_t result = sqlCode =
        readRow(nullptr, db, STORE_RECORD, selectGroupAttributeSql, std::tie(attribute.first, attribute.second),
                groupUuid);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return attribute;
}

int32_t SQLiteStoreConv::setGroupAttribute(const std::string& groupUuid, int32_t attributeMask)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, setGroupAttributeSql,
                     attributeMask, nowSeconds(), groupUuid);
}

int32_t SQLiteStoreConv::clearGroupAttribute(const std::string& groupUuid, int32_t attributeMask)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, clearGroupAttributeSql,
                     attributeMask, nowSeconds(), groupUuid);
}

int32_t SQLiteStoreConv::setGroupName(const std::string& groupUuid, const std::string& name)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, setGroupNewName, name, nowSeconds(), groupUuid);
}

int32_t SQLiteStoreConv::setGroupBurnTime(const std::string& groupUuid, int64_t burnTime, int32_t burnMode)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, setGroupBurn,
                     burnTime, burnMode, nowSeconds(), groupUuid);
}

int32_t SQLiteStoreConv::setGroupAvatarInfo(const std::string& groupUuid, const std::string& avatarInfo)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, setGroupAvatar, avatarInfo, nowSeconds(), groupUuid);
}

// ---- members ----

bool SQLiteStoreConv::beginMemberChange()
{
    // Inside a caller's transaction a save point keeps that transaction open
    // and undoes only this change on failure.
    if (db != nullptr && sqlite3_get_autocommit(db) == 0) {
        beginSavepoint(memberChangeSavepoint);
        return true;
    }
    beginTransaction();
    return false;
}

void SQLiteStoreConv::finishMemberChange(bool nested, bool commit)
{
    if (nested) {
        if (!commit) {
            rollbackSavepoint(memberChangeSavepoint);
        }
        commitSavepoint(memberChangeSavepoint);
    } else if (commit) {
        commitTransaction();
    } else {
        rollbackTransaction();
    }
}

int32_t SQLiteStoreConv::insertMember(const std::string& groupUuid, const std::string& memberUuid)
{
    StoreTrace trace(__func__);
    SqlStatement stmt;
    int32_t result = stmt.prepareBind(db, insertMemberSql, groupUuid, memberUuid, int32_t{1});
    if (result != SQLITE_OK) {
        STORE_ERROR();
        sqlCode = result;
        return trace.leave(result);
    }
    const bool nested = beginMemberChange();
    const int32_t countCode = incrementMemberCount(db, groupUuid);
    result = stmt.step();
    const bool ok = result == SQLITE_DONE && countCode == SQLITE_DONE;
    if (!ok && (isSqlFailure(result) || isSqlFailure(countCode))) {
        STORE_ERROR();
    }
    stmt.finalize();
    finishMemberChange(nested, ok);
    sqlCode = result;
    return trace.leave(result);
}

int32_t SQLiteStoreConv::deleteMember(const std::string& groupUuid, const std::string& memberUuid)
{
    StoreTrace trace(__func__);
    SqlStatement stmt;
    int32_t result = stmt.prepareBind(db, removeMember, groupUuid, memberUuid);
    if (result != SQLITE_OK) {
        STORE_ERROR();
        sqlCode = result;
        return trace.leave(result);
    }
    const bool nested = beginMemberChange();
    result = stmt.step();
    int32_t countCode = SQLITE_DONE;
    // The count follows the member rows: it drops by the rows that went.
    if (result == SQLITE_DONE) {
        for (int removed = sqlite3_changes(db); removed > 0 && countCode == SQLITE_DONE; --removed) {
            countCode = decrementMemberCount(db, groupUuid);
        }
    }
    const bool ok = result == SQLITE_DONE && countCode == SQLITE_DONE;
    if (!ok && (isSqlFailure(result) || isSqlFailure(countCode))) {
        STORE_ERROR();
    }
    stmt.finalize();
    finishMemberChange(nested, ok);
    if (result == SQLITE_DONE && countCode != SQLITE_DONE) {
        result = countCode;
    }
    sqlCode = result;
    return trace.leave(result);
}

int32_t SQLiteStoreConv::deleteAllMembers(const std::string& groupUuid)
{
    StoreTrace trace(__func__);
    SqlStatement stmt;
    int32_t result = stmt.prepareBind(db, removeAllMembers, groupUuid);
    if (result != SQLITE_OK) {
        STORE_ERROR();
        sqlCode = result;
        return trace.leave(result);
    }
    const bool nested = beginMemberChange();
    result = stmt.step();
    const int32_t countCode = setMemberCount(db, groupUuid, 0);
    const bool ok = result == SQLITE_DONE && countCode == SQLITE_DONE;
    if (!ok && (isSqlFailure(result) || isSqlFailure(countCode))) {
        STORE_ERROR();
    }
    stmt.finalize();
    finishMemberChange(nested, ok);
    if (result == SQLITE_DONE && countCode != SQLITE_DONE) {
        result = countCode;
    }
    sqlCode = result;
    return trace.leave(result);
}

int32_t SQLiteStoreConv::getAllGroupMembers(const std::string& groupUuid, JsonList& members)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode =
        forEachRow(nullptr, db, RecordFailures::All,
                   [&](const SqlStatement& row) { members.push_back(createMemberJson(row)); },
                   STORE_RECORD, selectGroupMembers, groupUuid);
    return trace.leave(result);
}

int32_t SQLiteStoreConv::getAllGroupMemberUuids(const std::string& groupUuid, std::list<std::string>& uuids)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode =
        forEachRow(nullptr, db, RecordFailures::All,
                   [&](const SqlStatement& row) { uuids.push_back(row.columnBytes(0)); },
                   STORE_RECORD, selectGroupMemberUuids, groupUuid);
    return trace.leave(result);
}

std::unique_ptr<nlohmann::json> SQLiteStoreConv::getGroupMember(const std::string& groupUuid,
                                                                const std::string& memberUuid, int32_t* code)
{
    StoreTrace trace(__func__);
    std::unique_ptr<nlohmann::json> member;
    const int32_t result = sqlCode = runOnce(
        nullptr, db, RecordFailures::All,
        [&](const SqlStatement& row) {
            member = createMemberJson(row);
        },
        STORE_RECORD, selectMember, groupUuid, memberUuid);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return member;
}

std::pair<int32_t, int64_t> SQLiteStoreConv::getMemberAttribute(const std::string& groupUuid,
                                                                const std::string& memberUuid, int32_t* code)
{
    StoreTrace trace(__func__);
    std::pair<int32_t, int64_t> attribute{0, 0};
    const int32_t result = sqlCode =
        readRow(nullptr, db, STORE_RECORD, selectMemberAttributeSql, std::tie(attribute.first, attribute.second),
                groupUuid, memberUuid);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return attribute;
}

int32_t SQLiteStoreConv::setMemberAttribute(const std::string& groupUuid, const std::string& memberUuid,
                                            int32_t attributeMask)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, setMemberAttributeSql,
                     attributeMask, nowSeconds(), groupUuid, memberUuid);
}

int32_t SQLiteStoreConv::clearMemberAttribute(const std::string& groupUuid, const std::string& memberUuid,
                                              int32_t attributeMask)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, clearMemberAttributeSql,
                     attributeMask, nowSeconds(), groupUuid, memberUuid);
}

int32_t SQLiteStoreConv::memberListHash(const std::string& groupUuid, uint8_t* hash)
{
    StoreTrace trace(__func__);
    SqlStatement stmt;
    int32_t result = stmt.prepareBind(db, selectForHash, groupUuid, int32_t{1});
    if (result != SQLITE_OK) {
        STORE_ERROR();
        sqlCode = result;
        return trace.leave(result);
    }
    // The ids follow each other without separator: the digest is that of
    // their concatenation in ascending order.
    std::string ids;
    while ((result = stmt.step()) == SQLITE_ROW) {
        ids += stmt.columnBytes(0);
    }
    if (isSqlFailure(result)) {
        STORE_ERROR();
    }
    sha256(reinterpret_cast<const uint8_t*>(ids.data()), ids.size(), hash);
    sqlCode = result;
    return trace.leave(result);
}

bool SQLiteStoreConv::isMemberOfGroup(const std::string& groupUuid, const std::string& memberUuid, int32_t* code)
{
    StoreTrace trace(__func__);
    bool found = false;
    const int32_t result = sqlCode =
        runExists(nullptr, db, found, STORE_RECORD, isMemberOfGroupSql, groupUuid, memberUuid);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return found;
}

bool SQLiteStoreConv::isGroupMember(const std::string& memberUuid, int32_t* code)
{
    StoreTrace trace(__func__);
    bool found = false;
    const int32_t result = sqlCode = runExists(nullptr, db, found, STORE_RECORD, isGroupMemberSql, memberUuid);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return found;
}

// ---- change sets ----

int32_t SQLiteStoreConv::insertChangeSet(const std::string& groupUuid, const std::string& changeSet)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, insertChangeSetSql, groupUuid, SqlBlob{changeSet});
}

int32_t SQLiteStoreConv::removeChangeSet(const std::string& groupUuid)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, removeChangeSetSql, groupUuid);
}

int32_t SQLiteStoreConv::getGroupChangeSet(const std::string& groupUuid, std::string* changeSet)
{
    StoreTrace trace(__func__);
    int32_t result = sqlCode = runOnce(
        nullptr, db, RecordFailures::All,
        [&](const SqlStatement& row) {
            if (changeSet != nullptr) {
                *changeSet = row.columnBytes(1);
            }
        },
        STORE_RECORD, selectChangeSet, groupUuid);
    if (result == SQLITE_ROW) {
        result = SQLITE_DONE;
        sqlCode = result;
    }
    return trace.leave(result);
}

} // namespace duzi
