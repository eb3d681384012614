// The number normaliser with the real phone-number library, its cache file
// in a private folder (read back by a second process) and its throttled and
// background writes on the fake clock.

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "ContactsTestSupport.h"
#include "SettleThrottles.h"
#include "TimerStore.h"
#include "framework/Contacts/IMHandleConverter.h"
#include "platform/AppLifecycle.h"
#include "platform/GlobalQueue.h"
#include "../../../framework/Contacts/HelperCacheFile.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProcessStatus.h"

using namespace std::chrono_literals;
using framework::NumberFormatter;
using qvlogging::LogLevel;

namespace {

constexpr const char* kChildEnv = "CALVORIA_HELPER_CACHE_CHILD";

class NumberFormatterTest : public contactstest::ContactsFixture {
protected:
    // Lets the throttle's start step arm its window on the main loop.
    void settleThrottle() {
        if (!qvrsimpleuitest::settleThrottles([this] { loop->runPending(); })) FAIL() << "throttle did not settle";
    }
    void advance(platform::Clock::duration d) {
        settleThrottle();
        loop->advance(d);
        settleThrottle();
    }
    int writes() const { return log->count("Trying to write Cache"); }
    // Asks as a job of the global pool, the one kind of caller that waits
    // for the library's build.
    std::optional<std::string> onPool(const std::string& number) {
        std::promise<std::optional<std::string>> answer;
        platform::GlobalQueue::async([&] { answer.set_value(formatter->codeInternational(number)); });
        return answer.get_future().get();
    }
    static std::string fileText(const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(NumberFormatterTest, EquivalentGermanInputsGiveOneInternationalText) {
    const auto national = formatter->codeInternational("030 1234567");
    ASSERT_TRUE(national);
    EXPECT_EQ(national->rfind("+49 ", 0), 0u) << *national;
    for (const char* input : {"0049 30 1234567", "+49 30 1234567", "+49301234567", "030/1234567"}) {
        EXPECT_EQ(formatter->codeInternational(input), national) << input;
        EXPECT_EQ(formatter->comparisonForm(input), *national) << input;
    }
    EXPECT_EQ(formatter->cacheContents().at("0049 30 1234567"), *national);
}

TEST_F(NumberFormatterTest, ServiceCodesAndInternalNumbersBypassLibraryAndMap) {
    pretty = true;
    struct Row {
        const char* input;
        const char* comparison;
    };
    // Limit 3: "12" and "007" are internal.
    for (const Row& row : {Row{"*21#", "*21#"}, Row{"12", "12"}, Row{"007", "+7"}, Row{"*", "*"}}) {
        EXPECT_EQ(formatter->codeInternational(row.input), row.input);
        EXPECT_EQ(formatter->displayForm(row.input), row.input);
        EXPECT_EQ(formatter->comparisonForm(row.input), row.comparison) << row.input;
    }
    EXPECT_TRUE(formatter->cacheContents().empty());
    EXPECT_EQ(log->count("<-"), 0);
}

TEST_F(NumberFormatterTest, LettersAreCachedAsThemselvesAndParsedOnceMorePerRun) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(formatter->codeInternational("abcd"), "abcd");
    EXPECT_EQ(log->count("Error in normalizing number abcd NOT_A_NUMBER", LogLevel::error), 2);
    EXPECT_EQ(log->count("Cache for original number abcd but no + an not checked yet", LogLevel::info), 1);
    EXPECT_EQ(formatter->cacheContents().at("abcd"), "abcd");

    // The next run parses it once more, then serves it from the map.
    formatter->writeCache();
    makeFormatter();
    log->clear();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(formatter->codeInternational("abcd"), "abcd");
    EXPECT_EQ(log->count("Error in normalizing number abcd", LogLevel::error), 1);
}

TEST_F(NumberFormatterTest, SpacedTextIsItsOwnKeyWithTheSameValue) {
    const auto spaced = formatter->codeInternational(" 030 1234567\n");
    const auto plain = formatter->codeInternational("030 1234567");
    EXPECT_EQ(spaced, plain);
    const auto map = formatter->cacheContents();
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.count(" 030 1234567\n"), 1u);
}

TEST_F(NumberFormatterTest, DisplayFormFollowsTheSettingComparisonFormDoesNot) {
    const std::string input = "0049 (30) 1234567";
    EXPECT_EQ(formatter->displayForm(input), input);
    EXPECT_EQ(formatter->comparisonForm(input).rfind("+49 ", 0), 0u);
    pretty = true;
    EXPECT_EQ(formatter->displayForm(input), formatter->comparisonForm(input));
    // A form beginning with "00" compares as "+", trimmed at both ends.
    EXPECT_EQ(formatter->comparisonForm("00abcd"), "+abcd");
    EXPECT_EQ(formatter->comparisonForm(" wxyz \n"), "wxyz");
}

TEST_F(NumberFormatterTest, UnusableCacheFilesStartAnEmptyMapWithoutALine) {
    const char* contents[] = {nullptr, "", "[]", "{\"030\": 1}", "{\"a\": {\"b\": \"c\"}}", "{\"a\": \"b\"", "\xff\xfe"};
    for (const char* content : contents) {
        SCOPED_TRACE(content ? content : "(missing)");
        std::filesystem::remove(cacheFile());
        if (content) std::ofstream(cacheFile()) << content;
        log->clear();
        makeFormatter();
        EXPECT_TRUE(formatter->cacheContents().empty());
        EXPECT_EQ(log->countAt(LogLevel::error), 0);
        EXPECT_EQ(log->countAt(LogLevel::warning), 0);
    }
    // A write replaces the bad file with a valid object.
    formatter->codeInternational("030 1234567");
    formatter->writeCache();
    makeFormatter();
    EXPECT_EQ(formatter->cacheContents().size(), 1u);
}

TEST_F(NumberFormatterTest, OneWritePerWindowAndTheBackgroundWritesAtOnce) {
    formatter->codeInternational("030 1111111");
    advance(4900ms);
    formatter->codeInternational("030 2222222");
    EXPECT_EQ(writes(), 0);
    advance(100ms);
    waitForCacheWrites();
    EXPECT_EQ(writes(), 1);
    EXPECT_NE(fileText(cacheFile()).find("030 2222222"), std::string::npos);

    // A failed normalisation opens no window.
    formatter->codeInternational("qwerty");
    advance(6s);
    EXPECT_EQ(writes(), 1);

    formatter->codeInternational("030 3333333");
    center.post(platform::AppLifecycle::kDidEnterBackground);
    EXPECT_EQ(writes(), 2);
    EXPECT_NE(fileText(cacheFile()).find("030 3333333"), std::string::npos);
    advance(5s);
    waitForCacheWrites();
    EXPECT_EQ(writes(), 3);
}

// The window's end comes on the main thread, and the write encodes and
// stores the whole cache (thousands of numbers with a company phone book):
// it goes to the write queue, so the main loop is free while it runs.
TEST_F(NumberFormatterTest, TheDelayedWriteLeavesTheMainThreadForItsQueue) {
    std::promise<void> release;
    std::promise<void> held;
    cacheWrites.async([&] {
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    formatter->codeInternational("030 4444444");
    advance(5s);
    EXPECT_EQ(writes(), 0) << "written on the main thread";
    release.set_value();
    waitForCacheWrites();
    EXPECT_EQ(writes(), 1);
    EXPECT_NE(fileText(cacheFile()).find("030 4444444"), std::string::npos);
}

// The library is opened once, off the caller's thread, by the first number
// the map cannot answer; a run whose numbers all come from the cache file
// never opens it (its data is about a megabyte kept to the end).
TEST_F(NumberFormatterTest, TheLibraryIsBuiltOnceAtTheFirstNumberTheMapCannotAnswer) {
    std::ofstream(cacheFile()) << R"({"030 1111111":"+49 30 1111111","letters":"letters"})";
    struct Row {
        bool opens;
        const char* expected;
        std::size_t cached;
    };
    // Without the library the number stays as it is, not cached.
    for (const Row& row : {Row{true, "+49 30 1234567", 1}, Row{false, "030 1234567", 0}}) {
        std::mutex mutex;
        std::vector<std::thread::id> builders;
        openLibrary = [&, opens = row.opens]() -> const i18n::phonenumbers::PhoneNumberUtil* {
            std::this_thread::sleep_for(50ms);
            std::lock_guard hold(mutex);
            builders.push_back(std::this_thread::get_id());
            return opens ? NumberFormatter::processLibrary() : nullptr;
        };
        makeFormatter();
        EXPECT_EQ(formatter->codeInternational("030 1111111"), "+49 30 1111111");
        {
            std::lock_guard hold(mutex);
            EXPECT_TRUE(builders.empty()) << "opened for a number the map holds";
        }
        EXPECT_EQ(onPool("030 1234567"), row.expected);
        EXPECT_EQ(onPool("030 7654321").has_value(), true);
        EXPECT_EQ(formatter->cacheContents().size(), 2 + 2 * row.cached);
        std::lock_guard hold(mutex);
        ASSERT_EQ(builders.size(), 1u) << "opens " << row.opens;
        EXPECT_NE(builders.front(), std::this_thread::get_id()) << "built on the asking thread";
        formatter.reset();
    }

    // Only numbers the map holds: the formatter's end waits for any build
    // it started, so none was started.
    int opened = 0;
    openLibrary = [&]() -> const i18n::phonenumbers::PhoneNumberUtil* {
        ++opened;
        return nullptr;
    };
    makeFormatter();
    EXPECT_EQ(formatter->comparisonForm("030 1111111"), "+49 30 1111111");
    formatter.reset();
    EXPECT_EQ(opened, 0);
}

// The first rows and an incoming call from a new number ask on the main
// thread and the SIP worker: they are answered while the build still runs,
// and told when asking again gives the normalised form.
TEST_F(NumberFormatterTest, OnlyPoolJobsWaitForTheLibrarysBuild) {
    std::ofstream(cacheFile()) << R"({"letters":"letters"})";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> built{false};
    openLibrary = [&]() -> const i18n::phonenumbers::PhoneNumberUtil* {
        released.wait_for(5s);
        built = true;
        return NumberFormatter::processLibrary();
    };
    makeFormatter();
    int told = 0;
    auto observer = center.addObserver(NumberFormatter::kDidBuildLibrary, [&](const auto&) { ++told; });

    // The main thread, then a thread of its own as the SIP worker is.
    EXPECT_EQ(formatter->codeInternational("030 1234567"), "030 1234567");
    EXPECT_EQ(formatter->comparisonForm("letters"), "letters");
    std::optional<std::string> worker;
    std::thread([&] { worker = formatter->codeInternational("030 1234567"); }).join();
    EXPECT_EQ(worker, "030 1234567");
    EXPECT_EQ(log->count("answered before the library was built"), 1) << "one line for the whole build";
    EXPECT_FALSE(built.load()) << "a caller waited for the build";
    EXPECT_TRUE(formatter->cacheContents().count("030 1234567") == 0) << "an interim answer was stored";

    release.set_value();
    EXPECT_EQ(onPool("030 7654321"), "+49 30 7654321");
    for (auto until = std::chrono::steady_clock::now() + 5s; told == 0 && std::chrono::steady_clock::now() < until;) {
        loop->runPending();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(formatter->codeInternational("030 1234567"), "+49 30 1234567");
    // A cached text not beginning with "+" is parsed again once the
    // library is there.
    const int parsedBefore = log->count("Error in normalizing number letters");
    EXPECT_EQ(formatter->codeInternational("letters"), "letters");
    EXPECT_EQ(log->count("Error in normalizing number letters"), parsedBefore + 1);
    observer.cancel();
}

// The build ends between a row's check and its marking that it was
// answered early, and the build's watcher has read the mark by then: the row
// must still end with the normalised form, answered at once or told to ask
// again.
TEST_F(NumberFormatterTest, ABuildEndingWhileARowIsAnsweredLeavesNoRowAsWritten) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    openLibrary = [&]() -> const i18n::phonenumbers::PhoneNumberUtil* {
        released.wait_for(5s);
        return NumberFormatter::processLibrary();
    };
    bool watcherRead = false;
    onBuildFoundRunning = [&] {
        if (watcherRead) return;
        release.set_value();
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (log->count("the library's build ended") == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        watcherRead = log->count("the library's build ended") == 1;
    };
    makeFormatter();
    int told = 0;
    auto observer = center.addObserver(NumberFormatter::kDidBuildLibrary, [&](const auto&) { ++told; });

    const auto answer = formatter->codeInternational("030 1234567");
    ASSERT_TRUE(watcherRead) << "the build's watcher never ran";
    for (auto until = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < until;) {
        loop->runPending();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(answer == "+49 30 1234567" || told == 1)
        << "answered \"" << answer.value_or("") << "\" and never told to ask again";
    EXPECT_EQ(answer, "+49 30 1234567") << "the build had ended: the answer can use it";
    EXPECT_EQ(log->count("answered before the library was built"), 0);
    observer.cancel();
}

// A quit comes before the delayed write's window ends: what it would have
// written is written then.
TEST_F(NumberFormatterTest, AQuitInsideTheWriteWindowKeepsTheNewResult) {
    formatter->writeCacheIfChanged();
    EXPECT_EQ(writes(), 0) << "written with nothing new";
    EXPECT_EQ(formatter->codeInternational("030 4444444"), "+49 30 4444444");
    EXPECT_EQ(fileText(cacheFile()).find("030 4444444"), std::string::npos) << "written before the window ended";
    formatter->writeCacheIfChanged();
    EXPECT_NE(fileText(cacheFile()).find("030 4444444"), std::string::npos);
    formatter->writeCacheIfChanged();
    EXPECT_EQ(writes(), 1);
    // The window's own write still comes; it finds nothing lost.
    advance(6s);
    waitForCacheWrites();
}

// The process's library in a process of its own, so its data is not yet
// built: numbers the map holds leave the heap as it was, the first other
// number builds the data this saves.
TEST_F(NumberFormatterTest, NumbersFromTheCacheFileHoldNoLibraryData) {
    std::ofstream(cacheFile()) << R"({"030 1234567":"+49 30 1234567","letters":"letters"})";
    testsupport::ChildProcess::Options options;
    options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    options.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=HelperCacheChild.DISABLED_LibraryData"};
    options.env[kChildEnv] = cacheFile().string();
    auto child = testsupport::ChildProcess::run(std::move(options), 30s);
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(child.value().exitStatus, 0) << child.value().process->logTail();
}

TEST_F(NumberFormatterTest, ThreadsAskingTheSameNumbersAgree) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 200; ++i) inputs.push_back("030 " + std::to_string(3000000 + i));
    std::vector<std::vector<std::string>> results(6);
    std::vector<std::thread> threads;
    for (auto& out : results) {
        threads.emplace_back([&] {
            for (const auto& input : inputs) out.push_back(formatter->comparisonForm(input));
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& out : results) EXPECT_EQ(out, results.front());
    EXPECT_EQ(formatter->cacheContents().size(), inputs.size());
    formatter->writeCache();
    EXPECT_EQ(writes(), 1);
}

TEST_F(NumberFormatterTest, ASecondProcessReadsTheCache) {
    const auto expected = formatter->codeInternational("030 1234567");
    formatter->codeInternational("letters");
    formatter->writeCache();

    testsupport::ChildProcess::Options options;
    options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    options.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=HelperCacheChild.DISABLED_Read"};
    options.env[kChildEnv] = cacheFile().string() + "|" + *expected;
    auto child = testsupport::ChildProcess::run(std::move(options), 30s);
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(child.value().exitStatus, 0) << child.value().process->logTail();
}

// A file as earlier versions wrote it (one flat object, keys in order) is
// read, answers without the library, and is written back byte for byte.
TEST_F(NumberFormatterTest, AStoredFileReadsAndIsWrittenBackUnchanged) {
    const std::string stored = R"({" 030 1234567\n":"+49 30 1234567","030 1234567":"+49 30 1234567",)"
                               R"("030 7654321":"+49 30 7654321","letters":"letters","ä":"ä"})";
    std::ofstream(cacheFile()) << stored;
    makeFormatter();
    log->clear();
    EXPECT_EQ(formatter->codeInternational("030 7654321"), "+49 30 7654321");
    EXPECT_EQ(formatter->codeInternational(" 030 1234567\n"), "+49 30 1234567");
    EXPECT_EQ(log->count("Asked for Number format"), 0);
    EXPECT_EQ(formatter->cacheContents().size(), 5u);
    formatter->writeCache();
    EXPECT_EQ(fileText(cacheFile()), stored);
}

// A company's phone book leaves hundreds of thousands of numbers in the
// map: a copy of it and a sorted document of the copy, made at each write,
// took the process's peak several times the file higher. The file is still
// the document, keys in order, odd texts written as before.
TEST_F(NumberFormatterTest, ALongMapIsWrittenInKeyOrderWithoutACopyOfIt) {
    constexpr int kCount = 200000;
    framework::contacts::StringMap stored;
    stored.reserve(kCount + 6);
    // Keys in another order than the values, so the file's order is the keys'.
    for (int i = 0; i < kCount; ++i)
        stored.emplace("089 " + std::to_string(7000000 + i * 7 % kCount), "+49 89 " + std::to_string(7000000 + i));
    for (const char* odd : {"q\"uote", "back\\slash", "tab\tbell\a", "\xc3\xa4", "bad \xff", "\x7f"})
        stored.emplace(odd, std::string(odd) + "!");
    ASSERT_FALSE(framework::contacts::writeHelperCache(cacheFile(), stored));
    makeFormatter();
    ASSERT_EQ(formatter->cacheContents().size(), stored.size());
    std::filesystem::remove(cacheFile());

    // The peak from here on (a write of 5 resets the process's high-water
    // mark), after the heap's free pages went back.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = testsupport::processStatusBytes("VmRSS");
    formatter->writeCache();
    const long long growth = testsupport::processStatusBytes("VmHWM") - before;

    nlohmann::json document(stored);
    const std::string written = fileText(cacheFile());
    EXPECT_EQ(written, document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::cerr << "file " << written.size() / 1e6 << " MB, peak growth while writing " << growth / 1e6 << " MB\n";
    EXPECT_LT(growth, static_cast<long long>(written.size() / 4));
}

// The second process's side; run only by the test above.
TEST(HelperCacheChild, DISABLED_Read) {
    const char* job = std::getenv(kChildEnv);
    if (job == nullptr) GTEST_SKIP() << "only run as the second process";
    const std::string text = job;
    const auto bar = text.find('|');
    auto log = contactstest::LogCapture::attach();
    NumberFormatter::Options options;
    options.cacheFile = text.substr(0, bar);
    options.isInternal = [](std::string_view n) { return n.size() <= 2; };
    options.usePrettyPrintedNumbers = [] { return false; };
    NumberFormatter formatter(std::move(options));
    const auto map = formatter.cacheContents();
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("letters"), "letters");
    EXPECT_EQ(formatter.codeInternational("030 1234567"), text.substr(bar + 1));
    EXPECT_EQ(log->count("Asked for Number format"), 0);
    qvlogging::LoggerProvider::shared()->remove(log);
}

// The second process's side of NumbersFromTheCacheFileHoldNoLibraryData.
TEST(HelperCacheChild, DISABLED_LibraryData) {
    const char* job = std::getenv(kChildEnv);
    if (job == nullptr) GTEST_SKIP() << "only run as the second process";
    NumberFormatter::Options options;
    options.cacheFile = job;
    options.isInternal = [](std::string_view) { return false; };
    options.usePrettyPrintedNumbers = [] { return true; };
    const auto inUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    const long long before = inUse();
    NumberFormatter formatter(std::move(options));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(formatter.displayForm("030 1234567"), "+49 30 1234567");
    // A build started early runs on a thread of its own: it is given the
    // time to show.
    std::this_thread::sleep_for(500ms);
    const long long cached = inUse() - before;
    EXPECT_LT(cached, 64 * 1024) << "bytes held after numbers from the file";
    std::promise<std::optional<std::string>> answer;
    platform::GlobalQueue::async([&] { answer.set_value(formatter.codeInternational("030 7654321")); });
    EXPECT_EQ(answer.get_future().get(), "+49 30 7654321");
    const long long parsed = inUse() - before;
    EXPECT_GT(parsed - cached, 512 * 1024) << "the library's data, bytes";
    std::cerr << "held after cached numbers " << cached << " bytes, after a parse " << parsed << "\n";
}

TEST_F(NumberFormatterTest, ChatHandleConversions) {
    using framework::IMHandleConverter;
    const auto info = contactstest::pbxAuthInfo("ctx", "chat.example.test");
    struct Row {
        const char* number;
        std::optional<std::string> handle;
    };
    // Limit 3.
    for (const Row& row : {Row{"201", "ctx201@chat.example.test"}, Row{"", std::nullopt}, Row{"2a1", std::nullopt},
                           Row{"2012", std::nullopt}, Row{"+49", std::nullopt}, Row{"\xd9\xa1\xd9\xa2", std::nullopt}}) {
        EXPECT_EQ(IMHandleConverter::transformNumberToIMHandle(row.number, info), row.handle) << row.number;
    }
    EXPECT_EQ(IMHandleConverter::transformNumberToIMHandle("7", contactstest::pbxAuthInfo("", "srv")), "7@srv");
    struct Back {
        const char* handle;
        std::optional<std::string> number;
    };
    for (const Back& row : {Back{"ctx201@chat.example.test", "201"}, Back{"ctx201@other.test", std::nullopt},
                            Back{"xyz201@chat.example.test", std::nullopt}, Back{"ctx@chat.example.test", std::nullopt},
                            Back{"ctx2012@chat.example.test", std::nullopt}, Back{"ctx@chat.example.tes", std::nullopt},
                            Back{"c@chat.example.test", std::nullopt}}) {
        EXPECT_EQ(IMHandleConverter::transformIMHandleToPhoneNumber(row.handle, info), row.number) << row.handle;
    }
    // Without a record given or stored, nothing.
    EXPECT_EQ(IMHandleConverter::transformNumberToIMHandle("201"), std::nullopt);
    authInfo = info;
    EXPECT_EQ(IMHandleConverter::transformIMHandleToPhoneNumber("ctx201@chat.example.test"), "201");
    EXPECT_TRUE(IMHandleConverter::isIMHandle("someone@elsewhere"));
    EXPECT_TRUE(IMHandleConverter::isIMHandle("@"));
    EXPECT_FALSE(IMHandleConverter::isIMHandle("201"));
}

}  // namespace
