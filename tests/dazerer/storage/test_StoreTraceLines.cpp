// The stores' entry and exit lines at the debugging level: the same words
// on every way out, whichever shape a call's lines take.

#include "StorageTestSupport.h"
#include "dazerer/Logger.h"
#include "dazerer/appRepository/AppRepository.h"
#include "dazerer/storage/RawDataStore.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <functional>
#include <mutex>
#include <vector>

using namespace storagetest;

namespace {

struct Lines {
    std::mutex lock;
    std::vector<std::string> all;
};

void capture(void* context, const char*, const char* message)
{
    auto* lines = static_cast<Lines*>(context);
    std::lock_guard<std::mutex> guard(lines->lock);
    lines->all.emplace_back(message);
}

// The lines of one call that begin with the call's name.
std::vector<std::string> linesOf(const std::string& function, const std::function<void()>& call)
{
    Lines lines;
    duzi::set_duzi_log_cb(&lines, capture);
    duzi::setDuziLogLevel(duzi::logging::DEBUGGING);
    call();
    duzi::set_duzi_log_cb(nullptr, nullptr);
    std::vector<std::string> own;
    for (const std::string& line : lines.all) {
        if (line.rfind(function + " ", 0) == 0) {
            own.push_back(line);
        }
    }
    return own;
}

} // namespace

TEST(StoreTraceLines, EveryWayOutWritesTheCallsOwnExitLine)
{
    duzi::SQLiteStoreConv ratchet;
    ASSERT_TRUE(ratchet.setKey(kKey));
    ASSERT_EQ(0, ratchet.openStore(""));
    duzi::RawDataStore raw;
    ASSERT_EQ(0, raw.openStore(""));
    duzi::AppRepository* repo = duzi::AppRepository::getStore();
    ASSERT_TRUE(repo->setKey(kKey));
    int64_t sequence = 0;
    ASSERT_EQ(101, raw.insertReceivedRawData("m", "", "", &sequence));
    ASSERT_EQ(101, ratchet.insertStagedMk("bob", "dev", "alice", "mk"));

    struct Case {
        const char* function;
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"storePreKey", [&] { ratchet.storePreKey(1, "k"); }, {"storePreKey -->", "storePreKey <-- 101"}},
        // A one-statement wrapper traces under its own name.
        {"deleteGroup", [&] { ratchet.deleteGroup("g"); }, {"deleteGroup -->", "deleteGroup <-- 101"}},
        // A second path of one call with its own exit words.
        {"insertStagedMk",
         [&] { ratchet.insertStagedMk("bob", "dev", "alice", "mk"); },
         {"insertStagedMk -->", "insertStagedMk <-- MK exists in DB, skip"}},
        {"insertStagedMk",
         [&] { ratchet.insertStagedMk("bob", "dev", "alice", "mk2"); },
         {"insertStagedMk -->", "insertStagedMk <-- 101"}},
        // The code is read where the call noted it.
        {"deleteReceivedRawData",
         [&] { raw.deleteReceivedRawData(sequence); },
         {"deleteReceivedRawData -->", "deleteReceivedRawData <--101"}},
        // Opening writes the words of each step, the exit text alone included.
        {"createTables",
         [&] { repo->openStore(""); },
         {"createTables --> app repository", "createTables <-- app repository"}},
        {"openStore",
         [&] { repo->openStore(""); },
         {"openStore --> app repository", "openStore <-- Message DB was already open"}},
        // Reads through the statement table keep each call's words and code.
        {"loadConversation",
         [&] {
             std::string conversation;
             repo->loadConversation("nobody", conversation);
         },
         {"loadConversation --> app repository", "loadConversation <-- app repository 101"}},
        {"loadEventsWithState",
         [&] {
             std::unique_ptr<duzi::AppRepository::StringList> none;
             repo->loadEventsWithState(1, none);
         },
         {"loadEventsWithState -->"}},
        {"getGroupAttribute",
         [&] { ratchet.getGroupAttribute("g"); },
         {"getGroupAttribute -->", "getGroupAttribute <-- 101"}},
        {"insertReplaceVectorClock",
         [&] { ratchet.insertReplaceVectorClock("id", 1, "clock"); },
         {"insertReplaceVectorClock --> ", "insertReplaceVectorClock <-- 101"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lines, linesOf(c.function, c.call)) << c.function;
    }
    delete repo;
}
