// The icon catalogue, its lookup, the icons a user is offered and the icon
// in use.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include <mutex>
#include <set>

#include "framework/Edition/Davirazizu.h"
#include "framework/Icons/IconInfo.h"
#include "framework/L10n/L10n.h"

namespace {

using framework::IconInfo;
using framework::PersistantIconInfo;
using framework::PreferedIcon;

// Keeps one string for each log line it is handed, with the function and file that logged it. The
// recording happens in process, so output has nothing left to do.
class LineCapture final : public qvlogging::Destination {
public:
    LineCapture() : Destination("capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    void process(const qvlogging::LogDetails& details) override {
        std::lock_guard lock(mutex_);
        // Joined as "message @function/file", so a test can compare text and origin in one string.
        // A line from icons(for:alternateIconName:) in IconInfo ends in
        // "@icons(for:alternateIconName:)/IconInfo".
        lines_.push_back(details.message + " @" + std::string(details.source.function) + "/" +
                         std::string(details.source.file));
    }
    // Hands out a copy made under the lock, so a caller can walk through it while other threads
    // still log.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void output(const qvlogging::LogDetails&, std::string_view) override {}

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Keeps order and duplicates, so comparing the result checks the sorting and the number of entries
// as well as the titles.
std::vector<std::string> titles(const std::vector<IconInfo>& icons) {
    std::vector<std::string> out;
    for (const auto& icon : icons) out.push_back(icon.title);
    return out;
}

const std::string kDefaultTitle = framework::L10n::defaultIcon();

TEST(IconInfoTest, CatalogueHasEighteenNamedDistinctEntries) {
    const auto& all = IconInfo::allCases();
    // Fatal on a wrong count, because front() below must not be called on an empty catalogue.
    ASSERT_EQ(all.size(), 18u);
    std::set<std::string> names;
    for (const auto& icon : all) {
        ASSERT_TRUE(icon.iconName);
        names.insert(*icon.iconName);
    }
    // The set drops repeated names, so 18 names left from 18 entries means that no two entries
    // share one.
    EXPECT_EQ(names.size(), 18u);
    EXPECT_TRUE(names.count(framework::Davirazizu::config().defaultAppIconFilename()))
        << "the edition's default icon file is offered through the catalogue";
    EXPECT_EQ(IconInfo::velisto(), all.front());
    // The primary icon has no file name at all, unlike the catalogue entries, each of which was
    // just checked to have one.
    EXPECT_EQ(IconInfo::defaultIcon(), (IconInfo{std::nullopt, kDefaultTitle}));
}

TEST(IconInfoTest, LookupByNameThenTitleIgnoringCase) {
    struct Row {
        std::string name;
        std::optional<IconInfo> expected;
    };
    const auto& aurora = IconInfo::editionIcon1();
    // A file name or a title matches in either case, and the empty string gives the primary icon.
    // Nothing is trimmed: "AppIconAurora " with its trailing space finds no entry.
    for (const Row& row : {Row{"AppIconAurora", aurora}, Row{"APPICONAURORA", aurora}, Row{"aurora", aurora},
                           Row{"", IconInfo::defaultIcon()}, Row{kDefaultTitle, IconInfo::defaultIcon()},
                           Row{"AppIconAurora ", std::nullopt}, Row{"nothing", std::nullopt}}) {
        EXPECT_EQ(IconInfo::icon(row.name), row.expected) << row.name;
    }
}

TEST(IconInfoTest, OfferFollowsTheServerTheChoiceAndTheIconInUse) {
    const std::string defaultFile = framework::Davirazizu::config().defaultAppIconFilename();
    // Looked up rather than written out, so the last row holds for whichever icon file the edition
    // names. The dereference relies on that file being in the catalogue, which the first test
    // checks.
    const std::string defaultNamedTitle = IconInfo::icon(defaultFile)->title;
    struct Row {
        std::string name;
        PersistantIconInfo info;
        std::optional<std::string> alternate;
        std::string appIcon;
        std::vector<std::string> titles;
    };
    // An empty name stands for the primary icon, both in the offered list and as the choice, while
    // "gone" matches no entry and adds nothing. In the second row the primary comes from the list
    // and from the choice, yet is expected once.
    const std::vector<Row> rows = {
        {"NothingOfferedUnknownChoice", PersistantIconInfo::empty(), std::nullopt, "gone", {}},
        {"PrimaryAndOneNameOnceEach", {false, {"", "appiconaurora"}}, std::nullopt, "", {"Aurora", kDefaultTitle}},
        {"UnknownNamesSkipped", {false, {"Borealis", "nope"}}, std::nullopt, "gone", {"Borealis"}},
        {"AlternateMustMatchExactly", {false, {}}, "APPICONONYX", "gone", {}},
        {"AlternateAdded", {false, {}}, "AppIconOnyx", "gone", {"Onyx"}},
        {"ChoiceAlwaysOffered", {false, {"AppIconOnyx"}}, std::nullopt, "AppIconDelta", {"Delta", "Onyx"}},
        {"PrimaryReplacedByDefaultNamedEntry", {false, {"", defaultFile}}, std::nullopt, "", {defaultNamedTitle}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto offer = IconInfo::icons(row.info, row.alternate, PreferedIcon{row.appIcon, false});
        auto expected = row.titles;
        // Only the expected titles are sorted here. The offer is compared as it comes, so it must
        // already be in title order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(titles(offer), expected);
    }
}

TEST(IconInfoTest, ShowAllOffersTheSortedCatalogueAndThePrimaryOnlyWhenChosen) {
    auto all = IconInfo::icons(PersistantIconInfo::all(), std::nullopt, PreferedIcon{"gone", false});
    ASSERT_EQ(all.size(), 18u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.title < b.title; }));

    // With show-all nothing is removed, so the primary icon stays beside the
    // entry named like the edition's icon file.
    auto withPrimary = IconInfo::icons(PersistantIconInfo::all(), std::nullopt, PreferedIcon{"", false});
    // The 18 catalogue entries plus the primary icon, which the empty choice brings in.
    EXPECT_EQ(withPrimary.size(), 19u);
    EXPECT_EQ(std::count(withPrimary.begin(), withPrimary.end(), IconInfo::defaultIcon()), 1);
}

TEST(IconInfoTest, OfferLogsWhatItFoundOnlyWithoutShowAll) {
    auto capture = std::make_shared<LineCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    IconInfo::icons(PersistantIconInfo::empty(), std::nullopt, PreferedIcon{"gone", false});
    IconInfo::icons(PersistantIconInfo::all(), std::nullopt, PreferedIcon{"", false});
    // The provider is shared by the whole process, so the capture is taken out again before later
    // tests log.
    qvlogging::LoggerProvider::shared()->remove(capture);
    std::vector<std::string> offerLines;
    for (const auto& line : capture->lines())
        if (line.rfind("containsDefault", 0) == 0) offerLines.push_back(line);
    // Comparing with a one-element list checks both calls at once: the first wrote exactly this
    // line, and the show-all call added none.
    EXPECT_EQ(offerLines, (std::vector<std::string>{
                              "containsDefault: false containsDefaultNamed: false @icons(for:alternateIconName:)/IconInfo"}));
}

TEST(IconInfoTest, IconInUse) {
    EXPECT_EQ(IconInfo::currentIcon(std::nullopt), IconInfo::defaultIcon());
    // The name in use must match exactly. IconInfo::icon would find Aurora for this spelling, but
    // here it falls back to the primary icon.
    EXPECT_EQ(IconInfo::currentIcon("appiconaurora"), IconInfo::defaultIcon());
    EXPECT_EQ(IconInfo::currentIcon("AppIconAurora"), IconInfo::editionIcon1());
}

}  // namespace
