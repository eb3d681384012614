// The cross-process change signal: layout, toggling, who hears it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SettingsTestSupport.h"
#include "VIDodidOvar/Sha256.h"
#include "framework/UserDefaults/AppGroupSignaler.h"
#include "framework/UserDefaults/CodableDefault.h"

using namespace framework;
using settingstest::waitFor;

namespace {

// The tests below use the base fixture's container_ as the app-group folder, access_ as the store
// inside it and log_ to read back what was logged.
class AppGroupSignalerTest : public settingstest::SettingsFixture {};

}  // namespace

TEST_F(AppGroupSignalerTest, EachSignalTogglesTheFileAndReachesTheSendersOwnObserver) {
    // The counter is atomic so that it stays correct when the observer runs on another thread
    // while this one polls.
    std::atomic<int> calls{0};
    auto signaler = AppGroupSignaler::create("dndModeOpt", [&] { ++calls; }, container_);
    ASSERT_TRUE(signaler);
    ASSERT_TRUE(signaler->isObserving());
    const auto h = vidodidovar::sha256String("dndModeOpt");
    // The hash of the key names both the folder and the file in it. The folder stays in place to
    // be watched while the file comes and goes.
    EXPECT_EQ(signaler->url(), container_ / "signals" / h / h);
    EXPECT_FALSE(std::filesystem::exists(signaler->url()));

    signaler->signal();
    EXPECT_TRUE(std::filesystem::exists(signaler->url()));
    // One toggle may be reported as more than one folder event, so the test asks for at least one
    // call and later for more than it had, never for an exact number.
    ASSERT_TRUE(waitFor([&] { return calls >= 1; }));
    const int afterFirst = calls;
    signaler->signal();
    EXPECT_FALSE(std::filesystem::exists(signaler->url()));
    EXPECT_TRUE(waitFor([&] { return calls > afterFirst; }));
    EXPECT_GE(log_->count("sending signal"), 2u);
    EXPECT_GE(log_->countContaining("something changed in Folder " + (container_ / "signals" / h).string()), 2u);
}

TEST_F(AppGroupSignalerTest, KeyASignalNeverFiresKeyBObservers) {
    std::atomic<int> aCalls{0}, bCalls{0};
    auto a = AppGroupSignaler::create("keyA", [&] { ++aCalls; }, container_);
    auto b = AppGroupSignaler::create("keyB", [&] { ++bCalls; }, container_);
    ASSERT_TRUE(a && b);
    // Two signals create A's file and remove it again, so both kinds of change happen while B is
    // listening.
    a->signal();
    a->signal();
    ASSERT_TRUE(waitFor([&] { return aCalls >= 1; }));
    // A's events have been delivered; B's folder saw nothing.
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(log_->countContaining(AppGroupSignaler::folderFor(container_, "keyB").string()), 0u);
}

TEST_F(AppGroupSignalerTest, FoldersAreReusedKeptAndDistinguishCase) {
    // Folder names are hashes of the key, so two keys that differ only in case get unrelated
    // folders.
    EXPECT_NE(AppGroupSignaler::folderFor(container_, "Key"), AppGroupSignaler::folderFor(container_, "key"));
    {
        // The inner scope releases the first signaler before the second is made, so exactly one
        // closing line is in the log when it is counted.
        auto first = AppGroupSignaler::create("kept", [] {}, container_);
        ASSERT_TRUE(first);
        first->signal();
    }
    const auto folder = AppGroupSignaler::folderFor(container_, "kept");
    EXPECT_TRUE(std::filesystem::exists(folder / folder.filename())) << "release removes nothing";
    EXPECT_EQ(log_->countContaining("DB-Observer closed file descriptor "), 1u);
    auto again = AppGroupSignaler::create("kept", [] {}, container_);
    ASSERT_TRUE(again);
    again->signal();
    // The state lives in the file and not in the object: the first signaler left the file behind,
    // so the first signal of the second one removes it.
    EXPECT_FALSE(std::filesystem::exists(again->url()));
}

TEST_F(AppGroupSignalerTest, NoContainerOrNoFolderGivesNoSignaler) {
    // Without a container there is nowhere to put the signal file, and the result is null instead
    // of an object that does nothing.
    EXPECT_EQ(AppGroupSignaler::create("k", [] {}, std::nullopt), nullptr);
    // "signals" is a file: the key folder cannot be made.
    ASSERT_TRUE(testsupport::writeTextFile(container_ / "signals", "x"));
    EXPECT_EQ(AppGroupSignaler::create("k", [] {}, container_), nullptr);
    // The setting still works, without signals.
    CodableDefault<bool> s(SharedDefaultsKey(std::string("k")), false, access_);
    EXPECT_FALSE(s.hasSignaler());
    // The assignment must reach the store even though there is no signaler to tell anyone about
    // it.
    s.setWrappedValue(true);
    EXPECT_EQ(access_->data("k"), "true");
}

// Every setting of the program keeps its signaler for the whole run.
TEST_F(AppGroupSignalerTest, AWatchedSettingHoldsLittleMemory) {
    // This glibc figure counts the allocated bytes of the whole process, so everything allocated
    // between two readings is included.
    const auto heapInUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    // The one-off cost of starting the watcher is paid before measuring and stays out of the
    // average.
    auto first = AppGroupSignaler::create("warm-up", [] {}, container_);  // starts the watcher
    ASSERT_TRUE(first);
    std::vector<std::shared_ptr<AppGroupSignaler>> signalers;
    // The vector's own storage is taken before the first reading, so it is not charged to the
    // signalers.
    signalers.reserve(100);
    const long long before = heapInUse();
    for (int i = 0; i < 100; ++i) {
        signalers.push_back(AppGroupSignaler::create("setting" + std::to_string(i), [] {}, container_));
        ASSERT_TRUE(signalers.back() && signalers.back()->isObserving());
    }
    const long long perSignaler = (heapInUse() - before) / 100;
    EXPECT_LT(perSignaler, 1800) << "bytes held by each signaler";
}

// While the program starts, a setting made sends its signals but watches
// nothing until the watches are armed; then it reads once what another
// process changed meanwhile, and hears later changes.
TEST_F(AppGroupSignalerTest, AHeldWatchSendsAndOnArmingReadsWhatChangedMeanwhile) {
    // A second access object with its own suite on the same settings file plays the other process.
    auto otherProcess = std::make_shared<SharedDefaultsAccess>(
        platform::DefaultsSuite::atPath(container_ / "Preferences" / "group.json"), container_);
    CodableDefault<long> writer(SharedDefaultsKey(std::string("columns")), 1, otherProcess);
    ASSERT_TRUE(writer.hasSignaler());

    // The hold applies to the whole process from here on. The writer was made before it, the
    // reader and the fresh setting fall under it.
    AppGroupSignaler::holdWatches();
    CodableDefault<long> reader(SharedDefaultsKey(std::string("columns")), 1, access_);
    // A key whose folder nobody made yet: the held setting signals anyway.
    CodableDefault<bool> fresh(SharedDefaultsKey(std::string("freshKey")), false, access_);
    ASSERT_TRUE(AppGroupSignaler::holdingWatches());
    ASSERT_TRUE(reader.hasSignaler() && fresh.hasSignaler());

    fresh.setWrappedValue(true);
    const auto freshFolder = AppGroupSignaler::folderFor(container_, "freshKey");
    EXPECT_TRUE(std::filesystem::exists(freshFolder / freshFolder.filename())) << "the held setting's signal";
    writer.setWrappedValue(2);
    // The test has to show that nothing happens, so there is no condition to wait for and a fixed
    // pause is used.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(reader.wrappedValue(), 1) << "a held watch heard a signal";

    AppGroupSignaler::armHeldWatches();
    EXPECT_FALSE(AppGroupSignaler::holdingWatches());
    // The value 2 was written before arming and no further signal follows, so arming itself has to
    // cause the read.
    EXPECT_TRUE(waitFor([&] { return reader.wrappedValue() == 2; })) << "the change made while held was lost";
    writer.setWrappedValue(3);
    EXPECT_TRUE(waitFor([&] { return reader.wrappedValue() == 3; })) << "the armed watch hears no signal";
    // This also covers the fresh key, whose folder did not exist when its setting was made.
    EXPECT_EQ(log_->countContaining("cannot"), 0u);
}
