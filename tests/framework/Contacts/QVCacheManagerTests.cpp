// The list disk cache: files, the in-memory layer, the earlier place,
// invalidation and the start-up lists.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include "../../../framework/Contacts/HelperCacheFile.h"
#include "ContactIndexTestSupport.h"
#include "testsupport/ProcessStatus.h"

namespace {

using framework::Kurzwahl;
using framework::Participant;
using framework::QVCacheManager;
using framework::VelistoFavorit;
using namespace std::chrono_literals;

// The inherited cacheManager plays the process that writes, and nextProcess() one started later on
// the same folders. Asking both shows which answers come from memory and which had to come from
// the file.
class ListCacheTest : public contactstest::IndexFixture {
protected:
    std::filesystem::path cacheFolder() const { return container / "cache"; }
    // A new process: same files, empty memory.
    std::unique_ptr<QVCacheManager> nextProcess() {
        QVCacheManager::Options options;
        // Container and clock are handed over as functions that capture the fixture, so a manager
        // made here must not outlive the test. The shared clock lets creation dates be compared
        // with wallNow() directly.
        options.container = [this] { return std::optional(container); };
        options.cachesFolder = caches;
        options.now = [this] { return wallNow(); };
        return std::make_unique<QVCacheManager>(options);
    }
};

TEST_F(ListCacheTest, WrittenListsReadBackFromMemoryAndFromTheFile) {
    const std::vector<VelistoFavorit::Ptr> favorites{contactstest::favorit("7", "Adler", {"089 4711"})};
    ASSERT_TRUE(cacheManager->cache(favorites));
    EXPECT_EQ(log->count("Do store cache VelistoFavoritArray"), 1);
    const auto file = cacheFolder() / "VelistoFavoritArray.cache";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto json = nlohmann::json::parse(testsupport::readTextFile(file));
    EXPECT_TRUE(json.at("content").is_array());
    // The stored date is the clock's seconds since its epoch less 978'307'200, which gives
    // 821'692'800 here. It is a JSON floating-point number, hence the tolerance.
    EXPECT_NEAR(json.at("date").get<double>(), 1'800'000'000 - 978'307'200, 1e-3);

    auto same = cacheManager->getCache<VelistoFavorit>();
    ASSERT_TRUE(same);
    EXPECT_EQ(same->content.front(), favorites.front());  // the very objects
    EXPECT_EQ(same->creatingDate, wallNow());

    auto other = nextProcess();
    auto read = other->getCache<VelistoFavorit>();
    ASSERT_TRUE(read);
    // Another pointer means the record was built anew from the file, so only its identifier can
    // show that it is the same favorite.
    EXPECT_NE(read->content.front(), favorites.front());
    EXPECT_EQ(read->content.front()->uniqueIdentifier(), "7");
    // The date went through a double of seconds on its way to the file and back, so rounding below
    // a millisecond is allowed here, while the memory layer above must return it exactly.
    EXPECT_LT(std::chrono::abs(read->creatingDate - wallNow()), 1ms);
    // Only the favorites were read by this manager, so the list of the other type has to be empty
    // still.
    EXPECT_TRUE(other->lastCachedFavoriten());
    EXPECT_FALSE(other->lastCachedKurzwahlen());
}

// The lists and the name caches hold the user's contacts and calls: a file
// of an older version with wider rights is replaced by one of the owner's.
TEST_F(ListCacheTest, CacheFilesAreReadableByTheOwnerOnlyAlsoOverAnOlderWiderFile) {
    namespace fs = std::filesystem;
    fs::create_directories(cacheFolder());
    const auto list = cacheFolder() / "VelistoFavoritArray.cache";
    const auto names = container / "imc.json";
    // The inner block ends the stream's life, so the "{}" is on disk before the rights are
    // changed.
    for (const auto& file : {list, names}) {
        { std::ofstream(file) << "{}"; }
        // permissions() replaces the whole mode by default, so both files start out readable by
        // group and others whatever the umask of the test run is.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
    }
    ASSERT_TRUE(cacheManager->cache(std::vector<VelistoFavorit::Ptr>{contactstest::favorit("7", "Adler", {"089 4711"})}));
    ASSERT_FALSE(framework::contacts::writeHelperCache(names, {{"anna@pbx", "Anna"}}));
    for (const auto& file : {list, names}) {
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
        // The text has to have changed as well: rights alone could be right on a file whose old
        // content was never replaced.
        EXPECT_NE(testsupport::readTextFile(file), "{}") << file;
    }
}

TEST_F(ListCacheTest, EmptyListIsACacheAndAFailedWriteStaysInMemory) {
    // The second argument names the cache, and nullopt leaves the type's own file name, here
    // ParticipantArray.cache. The third sets the creation date, which otherwise is the manager's
    // current time.
    ASSERT_TRUE(cacheManager->cache(std::vector<Participant::Ptr>{}, std::nullopt, wallNow() - 1h));
    auto read = nextProcess()->getCache<Participant>();
    // A stored empty list is a hit without records, which callers can tell from the
    // kNoCacheAvailable error of a cache that does not exist.
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->content.empty());
    EXPECT_EQ(read->creatingDate, wallNow() - 1h);

    // A directory under the target's name makes the write fail for every user, root included;
    // taking away write permission would not stop root.
    std::filesystem::create_directories(cacheFolder() / "kurzwahlArray.cache");  // a folder in the way
    const std::vector<Kurzwahl::Ptr> keys{contactstest::kurzwahl(1, "12")};
    auto written = cacheManager->cache(keys);
    EXPECT_FALSE(written);
    EXPECT_EQ(log->count("Error writing Cache "), 1);
    // rfind with position 0 returns 0 only if the name starts with ".tmp-" and npos otherwise, so
    // each entry is checked for being a leftover temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder()))
        EXPECT_NE(entry.path().filename().string().rfind(".tmp-", 0), 0u) << "left behind: " << entry.path();
    // The same manager is asked, since only its memory can have the list now. The caller is told
    // of the failed write, yet the running process keeps working with the very objects it passed
    // in.
    auto held = cacheManager->getCache<Kurzwahl>();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->content.front(), keys.front());
}

TEST_F(ListCacheTest, UnreadableFilesFailAndStay) {
    std::filesystem::create_directories(cacheFolder());
    struct Row {
        const char* what;
        std::string text;
    };
    // "torn" is cut off and is no JSON at all. The other three parse, but lack the date, have an
    // object where the list belongs, or hold a record without a participant's fields.
    for (const Row& row : {Row{"no date", R"({"content":[]})"}, Row{"content not a list", R"({"content":{},"date":1})"},
                           Row{"torn", R"({"content":[)"}, Row{"bad record", R"({"content":[{"x":1}],"date":1})"}}) {
        const auto file = cacheFolder() / "ParticipantArray.cache";
        ASSERT_TRUE(testsupport::writeTextFile(file, row.text));
        // The rows share one file name and one log, so the log is emptied and a new manager made
        // for each; otherwise the count of 1 below would add up over the rows.
        log->clear();
        auto other = nextProcess();
        auto read = other->getCache<Participant>();
        EXPECT_FALSE(read) << row.what;
        // kNoCacheAvailable is kept for a cache that is not there. A file that exists but cannot
        // be read must give another code, so the two cases stay distinguishable.
        EXPECT_NE(read.error().code, QVCacheManager::kNoCacheAvailable) << row.what;
        EXPECT_EQ(log->count("Error Loading Cache ParticipantArray "), 1) << row.what;
        // A failed read must neither delete nor rewrite the file, and it must not leave a
        // half-read list as the last cached one.
        EXPECT_EQ(testsupport::readTextFile(file), row.text) << row.what;
        EXPECT_FALSE(other->lastCachedParticipants()) << row.what;
    }
}

TEST_F(ListCacheTest, EarlierFilesMoveInUnlessTheFolderHasOne) {
    // The cache folder's file gets one record and the files in the earlier place none, so the size
    // of the list read tells which file was used.
    ASSERT_TRUE(cacheManager->cache(std::vector<Participant::Ptr>{contactstest::participant(1, {})}));
    const std::string written = testsupport::readTextFile(cacheFolder() / "ParticipantArray.cache");
    ASSERT_TRUE(testsupport::writeTextFile(caches / "ParticipantArray.cache", "{\"content\":[],\"date\":0}"));
    ASSERT_TRUE(testsupport::writeTextFile(caches / "kurzwahlArray.cache", "{\"content\":[],\"date\":0}"));
    // cacheManager still holds the participants in memory and would answer without looking at any
    // file, so a new manager does the reading.
    auto other = nextProcess();
    auto participants = other->getCache<Participant>();
    ASSERT_TRUE(participants);
    EXPECT_EQ(participants->content.size(), 1u);  // the folder's file wins
    EXPECT_TRUE(std::filesystem::exists(caches / "ParticipantArray.cache"));
    // No dial keys exist in the cache folder, so this read takes the file from the earlier place.
    // It is moved, not copied: the source must be gone afterwards.
    auto keys = other->getCache<Kurzwahl>();
    ASSERT_TRUE(keys);
    EXPECT_FALSE(std::filesystem::exists(caches / "kurzwahlArray.cache"));
}

TEST_F(ListCacheTest, InvalidateRemovesOnlyDotCacheFiles) {
    ASSERT_TRUE(cacheManager->cache(std::vector<Participant::Ptr>{contactstest::participant(1, {})}));
    // These names probe the edges of the match: the ending is case-sensitive, and it has to be the
    // last one, so "x.cache.bak" stays.
    for (const char* keep : {"x.CACHE", "x.cache.bak", "notes.txt"})
        ASSERT_TRUE(testsupport::writeTextFile(cacheFolder() / keep, "k"));
    // A matching name one level down shows that the removal does not descend into subfolders.
    std::filesystem::create_directories(cacheFolder() / "sub");
    ASSERT_TRUE(testsupport::writeTextFile(cacheFolder() / "sub" / "y.cache", "k"));
    cacheManager->invalidateCache();
    // The manager that wrote the list is asked, so the missing cache proves that its memory was
    // emptied along with the file.
    auto read = cacheManager->getCache<Participant>();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, QVCacheManager::kNoCacheAvailable);
    for (const char* keep : {"x.CACHE", "x.cache.bak", "notes.txt", "sub/y.cache"})
        EXPECT_TRUE(std::filesystem::exists(cacheFolder() / keep)) << keep;
}

TEST_F(ListCacheTest, AnEntryOfAnotherTypeGoesToTheFile) {
    // The entry "shared" is held in memory as a list of participants. A request for dial keys
    // under that name cannot use it and has to parse the file instead.
    ASSERT_TRUE(cacheManager->cache(std::vector<Participant::Ptr>{}, std::string("shared")));
    auto asKeys = cacheManager->getCache<Kurzwahl>(std::string("shared"));
    ASSERT_TRUE(asKeys);  // an empty array reads as any list
    EXPECT_TRUE(asKeys->content.empty());
}

// A company's colleagues fill a cache file of many megabytes: its text
// grown whole beside the list, or its parsed document when it is read
// back, took the process's peak several times the file higher. The file
// stays the text of one document of the whole list.
TEST_F(ListCacheTest, ALongListIsWrittenAndReadBackARecordAtATime) {
    constexpr int kCount = 25000;
    std::vector<Participant::Ptr> list;
    for (int i = 0; i < kCount; ++i) {
        // Two numbers and a handle give each record a realistic length, and the running index
        // makes each one different, so the last record can be recognised after reading.
        auto p = contactstest::participant(i, {{"+49 89 " + std::to_string(1000000 + i), framework::RawLabel::work},
                                               {"+49 171 " + std::to_string(2000000 + i), framework::RawLabel::mobile}},
                                           "colleague" + std::to_string(i) + "@pbx");
        p->setText(Participant::Field::firstName, "Colleague");
        list.push_back(p);
    }
    const auto file = cacheFolder() / "ParticipantArray.cache";
    // The peak from here on (a write of 5 resets the process's high-water
    // mark); the heap's free pages go back first, or the figures hide what
    // reuses them.
    malloc_trim(0);
    // The temporary stream is closed at the end of the statement, so the mark is reset before the
    // next line takes the starting value.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long beforeWrite = testsupport::processStatusBytes("VmRSS");
    ASSERT_TRUE(cacheManager->cache(list, std::nullopt, wallNow()));
    const long long writePeak = testsupport::processStatusBytes("VmHWM");

    const std::string written = testsupport::readTextFile(file);
    // ordered_json keeps keys in the order of insertion, so dump() puts content before date.
    // Comparing the whole text shows that writing record by record gives the same bytes as dumping
    // one document.
    nlohmann::ordered_json document = {{"content", nlohmann::ordered_json::array()},
                                       {"date", std::chrono::duration<double>(wallNow().time_since_epoch()).count() - 978'307'200}};
    for (const auto& p : list) document["content"].push_back(p->localSerializationModel().toJson());
    EXPECT_EQ(written, document.dump());
    // The expected document is released before the reading is measured, so its tree is not part of
    // that starting value.
    document = {};
    // The file's bytes per record are the yardstick for both limits at the end, which therefore
    // follow the record's size.
    const double text = double(written.size()) / kCount;

    auto other = nextProcess();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long beforeRead = testsupport::processStatusBytes("VmRSS");
    const long long heapBeforeRead = contactstest::heapInUse();
    auto read = other->getCache<Participant>();
    const long long readPeak = testsupport::processStatusBytes("VmHWM");
    // What the heap gained is the list that stays after the read. It is taken off the peak below,
    // because that memory is the result and not the cost of parsing.
    const long long held = contactstest::heapInUse() - heapBeforeRead;
    ASSERT_TRUE(read);
    ASSERT_EQ(read->content.size(), std::size_t(kCount));
    EXPECT_EQ(read->content.back()->lastName(), "Participant " + std::to_string(kCount - 1));
    EXPECT_EQ(read->content.back()->storedIMHandle()->handle, "colleague" + std::to_string(kCount - 1) + "@pbx");

    const double writeGrowth = double(writePeak - beforeWrite) / kCount;
    // Above what the read list holds: the file's text and the parser's work.
    const double readExtra = double(readPeak - beforeRead - held) / kCount;
    std::cerr << "bytes per record: text " << text << ", peak growth while writing " << writeGrowth
              << ", peak above the read list while reading " << readExtra << "\n";
    // With 200 bytes of text per record, for example, writing may add less than 100 bytes per
    // record and reading less than 300 beyond the list itself. A whole text built in memory before
    // writing would already add 200.
    EXPECT_LT(writeGrowth, text / 2);
    EXPECT_LT(readExtra, 1.5 * text);
}

TEST_F(ListCacheTest, AsyncReadAnswersOnTheMainQueue) {
    ASSERT_TRUE(cacheManager->cache(std::vector<Participant::Ptr>{contactstest::participant(1, {})}));
    bool answered = false;
    // The callback sets a local by reference, so the test must not return before it has run.
    // runUntil() turns the main loop, which delivers the answer, until the flag is set.
    cacheManager->loadCache<Participant>(std::nullopt, [&](auto result) {
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        EXPECT_TRUE(result);
        answered = true;
    });
    EXPECT_TRUE(loop->runUntil([&] { return answered; }));
}

}  // namespace
