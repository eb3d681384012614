// The theme manager: the start theme, lookups, and selection.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "framework/Edition/Davirazizu.h"
#include "framework/Theme/BaseTheme.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SettingCoder.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/TempDir.h"

namespace {

using framework::DavirazizuThemes;
using framework::ThemeManager;
using framework::PersistantThemeInfo;
using framework::ThemeRef;

// Runs the theme manager over a settings file in a temporary folder, so that persistence can be
// checked as well as in-memory state. A test opens the settings, builds a manager on their theme
// identifier, and then selects or looks up themes. To imitate a restart it lets both go out of
// scope and opens the same path again. The settings are declared before the manager that uses
// them, so the manager is destroyed first. Some tests use the built-in themes, others a small
// table made with this helper, where ids and names can be chosen to collide.
ThemeRef simple(const std::string& id, const std::string& name) {
    return std::make_shared<const framework::SimpleTheme>(id, name, framework::Color::rgb(0, 0, 1));
}

// Keeps order and repeats, so a comparison with an expected list checks sorting and the removal of
// duplicates at the same time.
std::vector<std::string> idsOf(const std::vector<ThemeRef>& themes) {
    std::vector<std::string> ids;
    for (const auto& theme : themes) ids.push_back(theme->id);
    return ids;
}

// Gives each test its own folder, so a theme stored by one test cannot become the start theme of
// another.
class ThemeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating the folder can fail, and the result must be checked before its value is moved
        // out. A fatal failure in SetUp also keeps the test body from running.
        auto dir = testsupport::TempDir::create("theme");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        std::filesystem::create_directories(container());
    }
    std::filesystem::path container() const { return dir_->path() / "group"; }
    // The settings as a new process sees them.
    std::unique_ptr<framework::SharedDefaults> openDefaults() {
        // A new suite and access object are built on each call, over the same path. That is what
        // lets a test write through one instance and read back through the next.
        auto access = std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(container() / "Preferences" / "group.json"), container());
        return std::make_unique<framework::SharedDefaults>(access);
    }
    // The manager works on the identifier setting inside the given defaults, so the caller has to
    // keep them alive for as long as the manager.
    std::unique_ptr<ThemeManager> managerOver(framework::SharedDefaults& defaults) {
        return std::make_unique<ThemeManager>(defaults.themeIdentifier, DavirazizuThemes::all(),
                                              DavirazizuThemes::buildTimeDefault());
    }
    // Empty until SetUp has run, so container() and the helpers built on it must not be called
    // earlier, for example from a constructor.
    std::unique_ptr<testsupport::TempDir> dir_;
};

TEST_F(ThemeManagerTest, BuiltInThemesAreDistinctWithTheProductFirst) {
    const auto& all = DavirazizuThemes::all();
    ASSERT_EQ(all.size(), 16u);
    // A set drops repeats, so its size reaches 16 when no two themes share an id.
    std::set<std::string> ids;
    for (const auto& theme : all) ids.insert(theme->id);
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_EQ(all.front()->id, framework::Davirazizu::config().mainAppIdentifier());
    // Compares addresses rather than ids: the default must be the very object in the list, not an
    // equal copy.
    EXPECT_EQ(DavirazizuThemes::buildTimeDefault().get(), all.front().get()) << "one object per theme";
}

TEST_F(ThemeManagerTest, StartThemeNeedsTheExactStoredId) {
    const auto& aurora = DavirazizuThemes::all()[1];
    struct Row {
        std::optional<std::string> stored;
        ThemeRef expected;
    };
    // A stored value counts when it equals an id exactly. The upper-case id, the display name and
    // the unknown id each fall back to the default, as does having nothing stored. This is
    // stricter than theme(), which ignores case and accepts names.
    for (const Row& row : {Row{std::nullopt, DavirazizuThemes::buildTimeDefault()}, Row{aurora->id, aurora},
                           Row{"NET.AURORA-TEL.DESKTOP", DavirazizuThemes::buildTimeDefault()},
                           Row{aurora->name, DavirazizuThemes::buildTimeDefault()},
                           Row{"gone.theme", DavirazizuThemes::buildTimeDefault()}}) {
        auto defaults = openDefaults();
        // Written before the manager is built, because the start theme is chosen from the stored
        // id at construction. Each row overwrites the value left in the file by the row before.
        defaults->themeIdentifier.setWrappedValue(row.stored);
        EXPECT_EQ(managerOver(*defaults)->current(), row.expected) << row.stored.value_or("(none)");
    }
}

TEST_F(ThemeManagerTest, LookupPrefersIdsOverNames) {
    auto defaults = openDefaults();
    // The names of the first two entries collide with the id of the third when case is ignored. A
    // single pass testing id and name together would stop at the first entry for "shared"; the
    // expected answer is the third.
    const auto all = std::vector<ThemeRef>{
        simple("a.id", "Shared"),
        simple("b.id", "Shared"),
        simple("shared", "Last"),
    };
    ThemeManager manager(defaults->themeIdentifier, all, all[0]);
    EXPECT_EQ(manager.theme("A.ID"), all[0]);
    EXPECT_EQ(manager.theme("shared"), all[2]) << "an id anywhere wins over an earlier name";
    EXPECT_EQ(manager.theme("last"), all[2]);
    EXPECT_EQ(manager.theme("nothing"), nullptr);
}

TEST_F(ThemeManagerTest, SelectPublishesBeforeReturningAndPersists) {
    const auto& onyx = DavirazizuThemes::all().back();
    {
        auto defaults = openDefaults();
        auto manager = managerOver(*defaults);
        std::vector<std::string> received;
        // Subscribing delivers the current theme at once, which is why the default's id comes
        // first in the list. The subscription is declared after the vector it writes to, so it is
        // destroyed before it.
        auto subscription = manager->currentPublisher().subscribe([&](const ThemeRef& t) { received.push_back(t->id); });
        manager->select(onyx);
        // Checked straight after select() with no waiting, so the subscriber must have been called
        // before select() returned.
        EXPECT_EQ(received, (std::vector<std::string>{DavirazizuThemes::buildTimeDefault()->id, onyx->id}));
        EXPECT_EQ(manager->current(), onyx);
    }
    // The first store and manager are gone by now, so the selected id has to come from what was
    // saved.
    auto defaults = openDefaults();
    EXPECT_EQ(defaults->themeIdentifier.wrappedValue(), onyx->id);
    EXPECT_EQ(managerOver(*defaults)->current(), onyx);
}

TEST_F(ThemeManagerTest, OfferedThemesAlwaysHoldCurrentAndDefaultOncePerIdSortedByName) {
    // Own table: default "Zed", current chosen per row; names out of order
    // and one upper-case name to show the plain code-point sort.
    auto defaults = openDefaults();
    const auto all = std::vector<ThemeRef>{simple("z.id", "Zed"), simple("b.id", "beta"), simple("a.id", "Alpha"),
                                           simple("c.id", "Gamma")};
    ThemeManager manager(defaults->themeIdentifier, all, all[0]);
    struct Row {
        const char* label;
        PersistantThemeInfo info;
        std::vector<std::string> expected;
    };
    // Current and default are both "Zed" here, so the empty choice yields it once. In the last row
    // three spellings lead to b.id and are merged, "gamma" matches by name, "nothing" is dropped,
    // and z.id is added although it was not listed. Upper-case letters sort before lower-case
    // ones, which puts "beta" after "Zed".
    const Row rows[] = {
        {"empty", PersistantThemeInfo::empty(), {"z.id"}},
        {"all", PersistantThemeInfo::all(), {"a.id", "c.id", "z.id", "b.id"}},
        {"all ignores the list", PersistantThemeInfo{true, {"nothing"}}, {"a.id", "c.id", "z.id", "b.id"}},
        {"repeats, case, names and misses",
         PersistantThemeInfo{false, {"B.ID", "beta", "gamma", "nothing", "b.id"}},
         {"c.id", "z.id", "b.id"}},
    };
    for (const auto& row : rows) EXPECT_EQ(idsOf(manager.themes(row.info)), row.expected) << row.label;

    // Now current and default differ, so the empty choice offers both, sorted as "Gamma" then
    // "Zed".
    manager.select(all[3]);
    EXPECT_EQ(idsOf(manager.themes(PersistantThemeInfo::empty())), (std::vector<std::string>{"c.id", "z.id"}));

    // A decomposed "É" sorts as the composed one, after "Z".
    manager.select(simple("e.id", "E\u0301mile"));
    // Left decomposed, the name would begin with a plain E (U+0045) and sort before Z (U+005A);
    // composed, it begins with U+00C9 and sorts after. The theme is not in the manager's table and
    // is offered because it is the current one.
    EXPECT_EQ(idsOf(manager.themes(PersistantThemeInfo::empty())), (std::vector<std::string>{"z.id", "e.id"}));
}

TEST_F(ThemeManagerTest, AForeignSelectedThemeIsCurrentHereButNotInTheNextProcess) {
    auto foreign = simple("not.built.in", "Foreign");
    {
        auto defaults = openDefaults();
        auto manager = managerOver(*defaults);
        // Selecting does not require membership in the list: the manager holds the object it was
        // given.
        manager->select(foreign);
        EXPECT_EQ(manager->current(), foreign);
        EXPECT_EQ(manager->theme("not.built.in"), nullptr) << "lookups cover the built-in list only";
    }
    auto defaults = openDefaults();
    // The next manager has nothing but the stored id to go by, and no built-in theme carries it,
    // so it starts with the default.
    EXPECT_EQ(managerOver(*defaults)->current(), DavirazizuThemes::buildTimeDefault());
}

TEST_F(ThemeManagerTest, ThemeChoiceRecordReadsOnlyWithBothKeys) {
    using Coder = framework::SettingCoder<PersistantThemeInfo>;
    // A missing key or a value of the wrong type fails the whole record instead of being filled in
    // with a default. An empty list is a valid value.
    EXPECT_FALSE(Coder::decode(R"({"showAll": true})").ok());
    EXPECT_FALSE(Coder::decode(R"({"showAll": "yes", "availableThemeIds": []})").ok());
    auto empty = Coder::decode(R"({"showAll": false, "availableThemeIds": []})");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), PersistantThemeInfo::empty());
    // One entry is a name and the other has the form of an id. Both must come back unchanged and
    // in order, since encoding does not resolve them to themes.
    const PersistantThemeInfo listed{false, {"Onyx", "net.aurora-tel.desktop"}};
    auto encoded = Coder::encode(listed);
    ASSERT_TRUE(encoded.ok());
    auto decoded = Coder::decode(encoded.value());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), listed);
}

}  // namespace
