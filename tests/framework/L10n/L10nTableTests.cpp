// Lookups against a fixture table: texts are read once, formats on every call.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "framework/L10n/L10n.h"
#include "framework/L10n/L10nStringTable.h"
#include "testsupport/OwnProcessTest.h"

namespace {

using framework::L10n;

// Installs a table of known texts for the process and checks what the L10n members make of it:
// static texts are looked up once and kept, formats are looked up on each call. A table can only
// be installed before the first lookup, so the tests that use it are marked DISABLED_ and one test
// starts them in a separate process; elsewhere they skip. FixtureTable counts lookups per key
// under a mutex, and fixture() installs it on first use and hands out the same table afterwards.
class FixtureTable final : public framework::L10nStringTable {
public:
    std::optional<std::string> localizedString(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        // Counted before the search, so a key without a text counts too. The map is mutable
        // because the interface makes lookups const.
        ++lookups_[std::string(key)];
        // Holds the first lookup of "cancel" open while the other readers arrive. Without the
        // pause the threads might run one after another and the single lookup would prove little.
        if (key == "cancel") std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (auto found = texts_.find(std::string(key)); found != texts_.end()) return found->second;
        return std::nullopt;
    }
    void set(const std::string& key, const std::string& text) {
        std::lock_guard lock(mutex_);
        texts_[key] = text;
    }
    int lookups(const std::string& key) const {
        std::lock_guard lock(mutex_);
        auto found = lookups_.find(key);
        return found == lookups_.end() ? 0 : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> texts_;
    mutable std::map<std::string, int> lookups_;
};

FixtureTable& fixture() {
    // A function-local static is initialised once even with several threads calling, and it keeps
    // the table alive until the process ends.
    static auto table = [] {
        auto made = std::make_shared<FixtureTable>();
        made->set("cancel", "Abbrechen");
        made->set("voicemail", "100%% sure");
        made->set("hint", "Tip");
        made->set("n_selected", "%ld ausgewählt");
        made->set("calls_in_group_notification", "%3$@: %1$ld/%2$ld");
        made->set("messageFrom", "%@ %@");
        EXPECT_TRUE(framework::installL10nStringTable(made));
        return made;
    }();
    return *table;
}

// The table is the process's, installed before its first lookup: the
// tests run in a process of their own, where no other test looked up first.
TEST(L10nTableInItsProcess, FixtureTableAnswersEveryLookup) {
    auto ran = testsupport::runTestInItsOwnProcess("L10nTableTest.DISABLED_*", {}, std::chrono::seconds(30));
    ASSERT_TRUE(ran) << ran.error();
}

TEST(L10nTableTest, DISABLED_ConcurrentFirstReadsDoOneLookup) {
    if (!testsupport::runsInItsOwnProcess()) GTEST_SKIP() << "runs where no lookup came first";
    auto& table = fixture();
    std::vector<std::thread> readers;
    std::vector<const std::string*> seen(8);
    // Each reader writes only its own element and the vector keeps its size, so no lock is needed;
    // the results are read after the joins.
    for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = &L10n::cancel(); });
    for (auto& reader : readers) reader.join();
    for (const auto* text : seen) EXPECT_EQ(*text, "Abbrechen");
    EXPECT_EQ(table.lookups("cancel"), 1);
    // A second table is refused once the process has one.
    EXPECT_FALSE(framework::installL10nStringTable(std::make_shared<FixtureTable>()));
}

TEST(L10nTableTest, DISABLED_MissingKeysGiveTheKey) {
    if (!testsupport::runsInItsOwnProcess()) GTEST_SKIP() << "runs where no lookup came first";
    fixture();
    EXPECT_EQ(L10n::acceptCall(), "accept_call");
    // The key stands in for the missing format. It holds no conversion, so the argument does not
    // show.
    EXPECT_EQ(L10n::incomingCallFrom("Ann"), "incoming_call_from");
    EXPECT_EQ(L10n::redirectionDelay(5), "redirection_Delay");
}

TEST(L10nTableTest, DISABLED_StaticTextsAreFixedFormatsFollowTheTable) {
    if (!testsupport::runsInItsOwnProcess()) GTEST_SKIP() << "runs where no lookup came first";
    auto& table = fixture();
    // Static texts go through "%%" handling as well: the table holds "100%% sure".
    EXPECT_EQ(L10n::voicemail(), "100% sure");
    EXPECT_EQ(L10n::hint(), "Tip");
    table.set("hint", "Hint");
    EXPECT_EQ(L10n::hint(), "Tip");
    EXPECT_EQ(L10n::hint(), "Tip");
    EXPECT_EQ(table.lookups("hint"), 1);

    EXPECT_EQ(L10n::nSelected(-1), "-1 ausgewählt");
    table.set("n_selected", "%ld selected");
    EXPECT_EQ(L10n::nSelected(2), "2 selected");
    // The fixture's text puts the third argument first, so 4, -2 and 42 come out as "42: 4/-2".
    EXPECT_EQ(L10n::callsInGroupNotification(4, -2, 42), "42: 4/-2");
    // A translation with more conversions than arguments keeps the extra one.
    EXPECT_EQ(L10n::messageFrom("Ann"), "Ann %@");
}

}  // namespace
