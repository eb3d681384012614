// Theme tables: interface defaults and their chains, the BaseTheme column,
// the product theme, named colours and the colour operations.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/Theme/BaseTheme.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/NamedColors.h"
#include "framework/Theme/VelistoTheme.h"

namespace {

using namespace framework;
namespace sys = framework::SystemColors;

// Supplies exactly the 21 members without default, each a distinct colour,
// so a default that names a member shows which one it read.
class MinimalTheme final : public Theme {
public:
    // Id and name go to the base constructor; together with the nineteen overrides below they make
    // up the 21 required members.
    MinimalTheme() : Theme("minimal", "Minimal") {}
    // Public and changeable, so that a test can alter the colour after construction and see which
    // defaults follow it.
    Color background = Color::rgb(0.01, 0, 0);
    // The colours differ in their red part alone, from 0.01 to 0.19 with green and blue at zero,
    // so the red value in a failure message identifies the member that was read. Keep the values
    // distinct when adding a member.
    Color defaultTintColor() const override { return Color::rgb(0.02, 0, 0); }
    double defaultSpacing() const override { return 7; }
    Color defaultBackgroundColor() const override { return background; }
    Color defaultBackgroundTextColor() const override { return Color::rgb(0.04, 0, 0); }
    Color keyPadButtonColor() const override { return Color::rgb(0.05, 0, 0); }
    Color keyPadButtonAlternativeColor() const override { return Color::rgb(0.06, 0, 0); }
    Color keyPadButtonTextColor() const override { return Color::rgb(0.07, 0, 0); }
    Color darkNavigationBarColor() const override { return Color::rgb(0.08, 0, 0); }
    Color macCallViewBackground() const override { return Color::rgb(0.09, 0, 0); }
    Color macCallViewTextColor() const override { return Color::rgb(0.10, 0, 0); }
    Color darkNavigationBarColorContrast() const override { return Color::rgb(0.11, 0, 0); }
    Color tabBarTintColor() const override { return Color::rgb(0.12, 0, 0); }
    Color voicePlayerColor() const override { return Color::rgb(0.13, 0, 0); }
    Color attachmentButtonBackgroundColor() const override { return Color::rgb(0.14, 0, 0); }
    Color attachmentButtonTintColor() const override { return Color::rgb(0.15, 0, 0); }
    Color quorvinGray() const override { return Color::rgb(0.16, 0, 0); }
    Color quorvinLightGray() const override { return Color::rgb(0.17, 0, 0); }
    Color infoTextColor() const override { return Color::rgb(0.18, 0, 0); }
    Color plainTextColor() const override { return Color::rgb(0.19, 0, 0); }
};

using Getter = std::function<Color(const Theme&)>;
// The expectation is a getter too, not a stored colour. That lets a row say "the same as another
// member of this theme" as well as name a fixed colour, and both sides are read from the theme
// under test.
struct Expect {
    const char* member;
    Getter get;
    Getter expected;
};
// Expands to two initialisers, the member's name as text and a getter for it, so it fills the
// first two fields of a row. SAME_AS or FIXED supplies the third.
#define MEMBER(m) #m, [](const Theme& t) { return t.m(); }
#define SAME_AS(m) [](const Theme& t) { return t.m(); }
// Local colours named in the argument are copied into the closure. The expression itself is
// evaluated when the row is checked, not when the table is built.
#define FIXED(c) [=](const Theme&) { return c; }

// The named colour registry is static, so it is cleared on both sides of a test: before, to start
// without a catalogue, and after, so that registered colours do not reach later tests.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override { NamedColors::removeAll(); }
    void TearDown() override { NamedColors::removeAll(); }
    // Failures do not stop the loop, so one run reports each wrong row with its theme and member
    // name.
    void check(const Theme& theme, const std::vector<Expect>& table) {
        for (const auto& row : table) EXPECT_EQ(row.get(theme), row.expected(theme)) << theme.name << " " << row.member;
    }
};

TEST_F(ThemeTest, AThemeWithOnlyTheRequiredMembersGetsEveryDefault) {
    MinimalTheme theme;
    // Some defaults go through more than one step. The badge colour reads quorvinRed, which this
    // theme leaves at its own default, so the result is clear. The gray member reads
    // quorvinLightGray, which is supplied here, so the result has a red part of 0.17.
    check(theme, {
                     {MEMBER(kurzwahlHeaderColor), SAME_AS(defaultBackgroundColor)},
                     {MEMBER(keyPadBackgroundColor), SAME_AS(defaultBackgroundColor)},
                     {MEMBER(keyPadLabelBackgroundColor), SAME_AS(keyPadButtonAlternativeColor)},
                     {MEMBER(keyPadLabelTextColor), SAME_AS(keyPadButtonTextColor)},
                     {MEMBER(viewSeperatorColor), SAME_AS(darkNavigationBarColor)},
                     {MEMBER(backgroundConstrastContrastColor), SAME_AS(defaultBackgroundColor)},
                     {MEMBER(cellBackgroundColor), FIXED(sys::white())},
                     {MEMBER(cellTextColor), FIXED(sys::label())},
                     {MEMBER(cellItemColor), FIXED(sys::label())},
                     {MEMBER(cellHintColor), SAME_AS(quorvinLightGray)},
                     {MEMBER(textInputTextFieldColor), FIXED(sys::white())},
                     {MEMBER(textInputTextFieldTextColor), FIXED(sys::black())},
                     {MEMBER(quorvinGreen), FIXED(sys::clear())},
                     {MEMBER(quorvinRed), FIXED(sys::clear())},
                     {MEMBER(quorvinYellow), FIXED(sys::clear())},
                     {MEMBER(quorvinOrange), FIXED(sys::clear())},
                     {MEMBER(avatarTextBackroundColor), SAME_AS(darkNavigationBarColor)},
                     {MEMBER(avatarTextColor), SAME_AS(darkNavigationBarColorContrast)},
                     {MEMBER(alertIconColor), FIXED(sys::white())},
                     {MEMBER(callButtonBackgroundColor), FIXED(sys::clear())},
                     {MEMBER(callButtonIconColor), FIXED(sys::white())},
                     {MEMBER(callScreenIconTextColorActive), FIXED(sys::white())},
                     {MEMBER(callScreenIconBackgroundColorActive), SAME_AS(defaultTintColor)},
                     {MEMBER(callScreenIconTextColorInActive), FIXED(sys::black())},
                     {MEMBER(callScreenIconBackgroundInColorActive), FIXED(sys::clear())},
                     {MEMBER(red), FIXED(sys::red())},
                     {MEMBER(white), FIXED(sys::white())},
                     {MEMBER(clear), FIXED(sys::clear())},
                     {MEMBER(gray), SAME_AS(quorvinLightGray)},
                     {MEMBER(purple), FIXED(sys::purple())},
                     {MEMBER(badgeBackgroundColor), SAME_AS(quorvinRed)},
                     {MEMBER(kurzwahlHeaderContrastColor), SAME_AS(defaultBackgroundTextColor)},
                     {MEMBER(callScreenDTMFBackgroundColor), FIXED(sys::darkGray())},
                     {MEMBER(textInputTextFieldTextPlaceholderColor), FIXED(sys::lightGray())},
                 });
    EXPECT_EQ(theme.statusBarSytle(), StatusBarStyle::lightContent);
    EXPECT_EQ(theme.barstyle(), BarStyle::black);
    EXPECT_EQ(theme.preferedCornerRadius(), 15);
    EXPECT_EQ(theme.bubbleItemDefaultFont(), Font::preferred(TextStyle::body));
    EXPECT_EQ(theme.errorMessageFont(), Font::preferred(TextStyle::subheadline));

    // The table above has already read these members once with the old background. A default that
    // kept its first answer would still return 0.01 red here.
    theme.background = Color::rgb(0.5, 0.25, 0);
    EXPECT_EQ(theme.kurzwahlHeaderColor(), theme.background) << "chains resolve at read time";
    EXPECT_EQ(theme.keyPadBackgroundColor(), theme.background);
    EXPECT_EQ(theme.backgroundConstrastContrastColor(), theme.background);
}

TEST_F(ThemeTest, BaseThemeColumnAndNamedColours) {
    // The red part is 0, so this colour is fully saturated and halving the saturation visibly
    // changes it.
    const Color brand = Color::rgb255(0, 71, 171);
    SimpleTheme theme("simple", "Simple", brand);
    // Lists where the base theme departs from the bare interface. The brand colour serves as tint,
    // keypad button and navigation bar contrast. The keypad label background is the brand at half
    // saturation, the same derivation that keyPadButtonAlternativeColor is checked for below.
    const std::vector<Expect> column = {
        {MEMBER(defaultTintColor), FIXED(brand)},
        {MEMBER(defaultBackgroundColor), FIXED(sys::systemGroupedBackground())},
        {MEMBER(defaultBackgroundTextColor), FIXED(sys::label())},
        {MEMBER(keyPadButtonColor), FIXED(brand)},
        {MEMBER(keyPadLabelBackgroundColor), FIXED(brand.with(std::nullopt, 0.5))},
        {MEMBER(keyPadButtonTextColor), FIXED(sys::white())},
        {MEMBER(darkNavigationBarColorContrast), FIXED(brand)},
        {MEMBER(macCallViewBackground), FIXED(sys::systemGroupedBackground())},
        {MEMBER(macCallViewTextColor), FIXED(sys::darkText())},
        {MEMBER(cellItemColor), FIXED(sys::label())},
        {MEMBER(cellHintColor), FIXED(sys::lightGray())},
        {MEMBER(gray), FIXED(sys::lightGray())},
        {MEMBER(quorvinGray), FIXED(sys::gray())},
        {MEMBER(textInputTextFieldTextColor), FIXED(sys::label())},
        {MEMBER(avatarTextColor), FIXED(sys::label())},
    };
    check(theme, column);
    EXPECT_EQ(theme.statusBarSytle(), StatusBarStyle::defaultStyle);
    EXPECT_EQ(theme.barstyle(), BarStyle::defaultStyle);
    // The derived colour has passed through a hue and saturation conversion, so it is compared
    // with a small tolerance instead of exactly.
    EXPECT_NEAR(theme.keyPadButtonAlternativeColor().saturation(), 0.5, 1e-9);
    EXPECT_NEAR(theme.keyPadButtonAlternativeColor().hue(), brand.hue(), 1e-9);

    // Missing catalogue: white cell colours, clear status colours.
    for (ThemeColorKey member : {&Theme::darkNavigationBarColor, &Theme::viewSeperatorColor, &Theme::textInputTextFieldColor,
                         &Theme::avatarTextBackroundColor, &Theme::cellBackgroundColor})
        EXPECT_EQ((theme.*member)(), sys::white());
    // Status colours fall back to clear, unlike the cell colours, which fall back to white. A
    // missing entry therefore leaves the button and badge backgrounds invisible.
    EXPECT_EQ(theme.callButtonBackgroundColor(), sys::clear());
    EXPECT_EQ(theme.badgeBackgroundColor(), sys::clear());

    // A registered catalogue is read on the next read.
    const Color cell = Color::rgb(0.9, 0.9, 0.8), green = Color::rgb(0, 0.8, 0), red = Color::rgb(0.9, 0, 0);
    // The theme object was built before these registrations and still picks them up, so it looks
    // names up on each read. One cell entry answers the separator and the text field; StatusGreen
    // reaches the call button and StatusRed the badge.
    NamedColors::registerColor("cellBackgroundColor", cell);
    NamedColors::registerColor("StatusGreen", green);
    NamedColors::registerColor("StatusRed", red);
    EXPECT_EQ(theme.viewSeperatorColor(), cell);
    EXPECT_EQ(theme.textInputTextFieldColor(), cell);
    EXPECT_EQ(theme.callButtonBackgroundColor(), green);
    EXPECT_EQ(theme.badgeBackgroundColor(), red);
}

TEST_F(ThemeTest, ProductThemeSuppliesItsOwnValuesAndTakesTheDefaults) {
    const Color bar = Color::rgb255(10, 40, 80), background = Color::rgb255(240, 244, 250);
    // Both names must be registered before the theme is constructed, since the product theme
    // copies its catalogue colours at that moment.
    NamedColors::registerColor("VelistoNavigationBarColor", bar);
    NamedColors::registerColor("VelistoThemeViewBackgroundColor", background);
    VelistoTheme theme("velisto.test");
    // Cleared before the checks on purpose: the table below passes because the theme kept its own
    // copies, and would fail if it looked the names up again.
    NamedColors::removeAll();
    EXPECT_EQ(theme.name, "Velisto Blue");
    // One navigation bar colour answers five members, and the view background also answers the
    // keypad background. The avatar and keypad background rows agree with the interface defaults
    // checked earlier, where they follow darkNavigationBarColor, darkNavigationBarColorContrast
    // and defaultBackgroundColor.
    check(theme, {
                     {MEMBER(defaultTintColor), FIXED(Color::rgb255(18, 110, 177))},
                     {MEMBER(darkNavigationBarColor), FIXED(bar)},
                     {MEMBER(keyPadButtonColor), FIXED(bar)},
                     {MEMBER(voicePlayerColor), FIXED(bar)},
                     {MEMBER(attachmentButtonBackgroundColor), FIXED(bar)},
                     {MEMBER(avatarTextBackroundColor), FIXED(bar)},
                     {MEMBER(defaultBackgroundColor), FIXED(background)},
                     {MEMBER(keyPadBackgroundColor), FIXED(background)},
                     {MEMBER(keyPadButtonAlternativeColor), FIXED(Color::rgb255(51, 80, 112))},
                     {MEMBER(darkNavigationBarColorContrast), FIXED(sys::white())},
                     {MEMBER(tabBarTintColor), FIXED(sys::white())},
                     {MEMBER(avatarTextColor), FIXED(sys::white())},
                     {MEMBER(backgroundConstrastContrastColor), FIXED(sys::white())},
                     {MEMBER(macCallViewTextColor), FIXED(sys::white())},
                     {MEMBER(infoTextColor), FIXED(sys::label())},
                 });
    EXPECT_EQ(theme.defaultSpacing(), 10.0);
    EXPECT_EQ(theme.statusBarSytle(), StatusBarStyle::lightContent);
    EXPECT_EQ(theme.barstyle(), BarStyle::black);

    // Built while the catalogue is empty. The missing colours become clear here, whereas a base
    // theme answers white for its missing navigation bar colour.
    VelistoTheme without("velisto.bare");
    EXPECT_EQ(without.darkNavigationBarColor(), sys::clear()) << "catalogue read once, at creation";
    EXPECT_EQ(without.defaultBackgroundColor(), sys::clear());
}

TEST_F(ThemeTest, DarkerAndWithHue) {
    const Color white = Color::rgb(1, 1, 1, 0.7);
    // Each channel drops by 0.4 while alpha stays as it was, here 0.7.
    EXPECT_EQ(white.darker(), Color::rgb(1 - 0.4, 1 - 0.4, 1 - 0.4, 0.7));
    // Results stop at zero: 0.4 becomes 0, and 0.2 and 0.0 would go negative without the clamp.
    EXPECT_EQ(Color::rgb(0.4, 0.2, 0.0, 0.5).darker(), Color::rgb(0, 0, 0, 0.5));
    const Color dynamic = Color::dynamic(Color::rgb(1, 1, 1), Color::rgb(0.5, 0.5, 0.5));
    // The light and dark values are darkened separately and the result stays dynamic. The expected
    // numbers are written as subtractions because 0.5 - 0.4 in floating point is not exactly the
    // value of the literal 0.1.
    EXPECT_EQ(dynamic.darker(), Color::dynamic(Color::rgb(1 - 0.4, 1 - 0.4, 1 - 0.4), Color::rgb(0.5 - 0.4, 0.5 - 0.4, 0.5 - 0.4)));

    const Color brand = Color::rgb255(18, 110, 177);
    // With no arguments nothing is replaced, so this checks the round trip through hue, saturation
    // and brightness, which may differ from the input by rounding.
    const Color same = brand.with();
    EXPECT_NEAR(same.red(), brand.red(), 1e-9);
    EXPECT_NEAR(same.green(), brand.green(), 1e-9);
    EXPECT_NEAR(same.blue(), brand.blue(), 1e-9);
    // An empty first argument keeps the hue. The saturation falls from (177 - 18) / 177, about
    // 0.9, to 0.5, while the brightness stays at 177 / 255.
    const Color half = brand.with(std::nullopt, 0.5);
    EXPECT_NEAR(half.hue(), brand.hue(), 1e-9);
    EXPECT_NEAR(half.brightness(), brand.brightness(), 1e-9);
    EXPECT_NEAR(half.saturation(), 0.5, 1e-9);
    EXPECT_EQ(half.alpha(), 1);
    // Hue 0 at full saturation and brightness is pure red, which fixes where the hue scale starts.
    EXPECT_EQ(Color::hsb(0, 1, 1), Color::rgb(1, 0, 0));
}

TEST_F(ThemeTest, BuiltInThemesAreOneObjectEachWithTheProductFirst) {
    // Sized before the threads start, so each thread writes to its own slot without a lock and the
    // vector never reallocates under them.
    std::vector<const Theme*> fromThreads(4);
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&, i] {
            // Odd threads go through the default and even ones through the list, so both access
            // paths run concurrently and must yield the same object. The index is captured by
            // value because the loop variable changes while the threads run.
            fromThreads[i] = (i % 2 ? DavirazizuThemes::buildTimeDefault() : DavirazizuThemes::all().front()).get();
        });
    // Joining makes the threads' writes visible here and must come before the slots are read.
    for (auto& reader : readers) reader.join();
    for (auto* theme : fromThreads) EXPECT_EQ(theme, DavirazizuThemes::buildTimeDefault().get());

    const auto& all = DavirazizuThemes::all();
    EXPECT_EQ(all.front(), DavirazizuThemes::velisto());
    EXPECT_EQ(all.front()->name, "Velisto Blue");
    std::set<std::string> ids;
    for (const auto& theme : all) ids.insert(theme->id);
    EXPECT_EQ(ids.size(), all.size());
    // Starts at 1 because the first entry is the product theme. Each of the others must derive
    // from BaseTheme; the cast gives null for one that does not, and the failure prints its name.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_NE(dynamic_cast<const BaseTheme*>(all[i].get()), nullptr) << all[i]->name;
}

TEST_F(ThemeTest, EditionDynamicColoursHaveALightAndADarkValue) {
    const auto& onyx = DavirazizuThemes::all().back();
    // The test relies on this theme being last in the list. The assertion stops it here if the
    // order changes, before the colour bounds are applied to a different theme.
    ASSERT_EQ(onyx->name, "Onyx");
    const Color background = onyx->defaultBackgroundColor();
    EXPECT_TRUE(background.isDynamic());
    // Bounds rather than exact values: the light variant must be clearly bright and the dark one
    // clearly dark, which also catches the two being swapped.
    EXPECT_GT(background.light().red, 0.8);
    EXPECT_LT(background.dark().red, 0.2);
    EXPECT_EQ(onyx->keyPadBackgroundColor(), background) << "one dynamic colour may answer several members";
    // Compares with another edition's theme, so a background shared by both would be noticed.
    EXPECT_FALSE(DavirazizuThemes::all()[1]->defaultBackgroundColor() == background);
}

}  // namespace

#undef MEMBER
#undef SAME_AS
#undef FIXED
