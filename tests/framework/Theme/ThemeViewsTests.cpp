// The Qt side of themes: the asset table, bindings, image helpers, badges.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>

#include <set>

#include "ViewTestSupport.h"
#include "framework/Theme/VelistoTheme.h"
#include "framework/Views/Asset.h"
#include "framework/Views/BadgeImageView.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/ThemeObservationStore.h"
#include "uikit/Bars.h"
#include "uikit/SearchField.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace framework;
using viewtest::near;
using viewtest::pixel;

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const kThemeViewsEnvironment = ::testing::AddGlobalTestEnvironment(new viewtest::GroupFolder);

// The inherited set-up and tear-down both select the build-time default theme, so a test may end
// with another theme selected.
class ThemeViewsTest : public viewtest::ViewTest {};

// The members' names cannot be turned into picture names mechanically: vlCallIncoming030h is
// stored as vl_call_incoming_0_30h, while vlHoldAndAnswer44h keeps its inner capitals.
TEST_F(ThemeViewsTest, AssetNamesFollowTheNamingRuleAndEveryPictureLoads) {
    EXPECT_EQ(Asset::vlChat44h.name, "vl_chat_44h");
    EXPECT_EQ(Asset::vlFilterFill40H.name, "vl_filter_fill_40_h");
    EXPECT_EQ(Asset::vlCallIncoming030h.name, "vl_call_incoming_0_30h");
    EXPECT_EQ(Asset::vlHoldAndAnswer44h.name, "vl_holdAndAnswer_44h");
    EXPECT_EQ(Asset::tabbarCallHistory25h.name, "tabbar_call_history_25h");
    EXPECT_EQ(Asset::all.size(), 120u);

    // A set drops duplicates, so its final size of 120 shows that no two assets share a name.
    std::set<std::string_view> names;
    for (const auto& asset : Asset::all) {
        names.insert(asset.name);
        const QImage image = asset.image();
        // A picture that fails to load ends the whole test here, so the assets after it go
        // unchecked in that run.
        ASSERT_FALSE(image.isNull()) << asset.name;
        int visible = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) visible += qAlpha(image.pixel(x, y)) > 128;
        // More than a fiftieth of the pixels must be mostly opaque: a 44 × 44 picture has 1936
        // pixels, 1936 / 50 is 38, so 39 are needed. The next check wants at least one pixel at or
        // below half opacity.
        EXPECT_GT(visible, image.width() * image.height() / 50) << asset.name << " is blank";
        EXPECT_LT(visible, image.width() * image.height()) << asset.name << " has no transparent ground";
    }
    EXPECT_EQ(names.size(), 120u);
    EXPECT_EQ(Asset::vlChat44h.image().height(), 44);
    EXPECT_EQ(Asset::vlFilterFill40H.image().height(), 40);
    EXPECT_EQ(Asset::tabbarMore25h.image().height(), 25);
    EXPECT_NE(Asset::vlCallIncoming030h.image(), Asset::vlCallIncoming330h.image()) << "ringing frames differ";
}

// The conversation's padlock is drawn 22 px high: at that size the closed
// and the open lock must tell the two encryption states apart at a glance,
// the open one with its shackle lifted clear of the body on one side.
TEST_F(ThemeViewsTest, TheClosedAndTheOpenPadlockDifferAtTheIndicatorsSize) {
    // Both locks are forced to exactly 22 × 22, whatever their own proportions, so the loops below
    // can compare them pixel by pixel.
    const auto shown = [](const ImageAsset& asset) {
        return asset.image().scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage closed = shown(Asset::vlLock44h), open = shown(Asset::vlLockOpen44h);
    int inked = 0, differing = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) {
            const bool a = qAlpha(closed.pixel(x, y)) > 128, b = qAlpha(open.pixel(x, y)) > 128;
            // Only the closed lock's pixels count as ink, while a difference counts whichever of
            // the two locks has the pixel.
            inked += a;
            differing += a != b;
        }
    // More than a quarter of the closed lock's ink must differ: with 100 inked pixels, 25
    // differences fail and 26 pass.
    EXPECT_GT(differing * 4, inked) << differing << " of " << inked << " pixels differ";
}

TEST_F(ThemeViewsTest, ApplicationImagesAreTheSecondPlaceAndUnknownNamesDoNotStopTheProgram) {
    const ImageAsset appOnly{"app_only_picture"};
    EXPECT_TRUE(appOnly.image().isNull()) << "logged, not fatal";
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ApplicationImages::registerImage("app_only_picture", picture);
    // The same asset object came back empty a moment ago, so a failed lookup must not be
    // remembered.
    EXPECT_EQ(appOnly.image(), picture);
    // This lookup covers the framework's own pictures alone and stays empty even though image()
    // now succeeds.
    EXPECT_FALSE(appOnly.frameworkImage().has_value());
    // The registry is shared by the whole process, so the picture is taken out again for the tests
    // that follow.
    ApplicationImages::removeAll();
}

// It adds nothing to the store; it is an owner whose lifetime bounds the bindings made through it.
class Adopter : public ThemeObservationStore {};

TEST_F(ThemeViewsTest, BoundLabelColourIsSetAtOnceFollowsSelectAndStopsWithTheAdopter) {
    QLabel label;
    auto adopter = std::make_unique<Adopter>();
    int writes = 0;
    // The last argument is a pointer to a theme's accessor, not a colour, so each delivery can ask
    // the newly selected theme for its own value.
    adopter->bindColor<QLabel>(
        &label,
        [&writes](QLabel& l, const QColor& c) {
            ++writes;
            // The palette is copied, changed in one role and set back, which leaves the label's
            // other colours as they were.
            auto palette = l.palette();
            palette.setColor(QPalette::WindowText, c);
            l.setPalette(palette);
        },
        &Theme::defaultTintColor);
    EXPECT_EQ(writes, 1) << "set before bind returns";
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(18, 110, 177));

    ThemeManager::shared().select(otherTheme());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), uikit::toQColor(otherTheme()->defaultTintColor()));
    // This theme is already selected. The count still rises: one write from binding, one from the
    // first select, one from this repeat.
    ThemeManager::shared().select(otherTheme());
    EXPECT_EQ(writes, 3) << "every delivery writes, also an equal value";

    // The label outlives the adopter here, so an unchanged count shows that the binding ended with
    // its owner and not with its target.
    adopter.reset();
    ThemeManager::shared().select(DavirazizuThemes::buildTimeDefault());
    EXPECT_EQ(writes, 3);
}

TEST_F(ThemeViewsTest, DefaultThemeColoursTheBarsOfTheEnclosingControllers) {
    NamedColors::registerColor("VelistoNavigationBarColor", Color::rgb255(10, 40, 80));
    // The product theme reads its bar colour at creation; a fresh one sees it.
    auto velisto = std::make_shared<const VelistoTheme>("velisto.bars");
    // The theme keeps the colour it read when it was created, so the name can leave the shared
    // catalogue before the theme is used.
    NamedColors::remove("VelistoNavigationBarColor");

    uikit::TabBarController tabs;
    auto* navigation = new uikit::NavigationController();
    tabs.setContent(navigation);
    auto* screen = new QWidget();
    navigation->setContent(screen);
    Adopter adopter;
    adopter.bindDefaultTheme(screen);
    // The binding was made under the default theme, so the colours checked next can only have
    // arrived through this selection.
    ThemeManager::shared().select(velisto);
    EXPECT_EQ(navigation->navigationBar()->barTintColor(), QColor(10, 40, 80));
    EXPECT_EQ(navigation->navigationBar()->tintColor(), QColor(Qt::white));
    EXPECT_EQ(navigation->navigationBar()->barStyle(), BarStyle::black);
    EXPECT_EQ(tabs.tabBar()->barTintColor(), QColor(10, 40, 80));
    EXPECT_EQ(tabs.tabBar()->tintColor(), QColor(Qt::white));

    // In a picture 300 high, y = 10 falls in the navigation bar at the top and y = 290 in the tab
    // bar at the bottom. These samples check what is painted, not just the stored properties.
    tabs.resize(200, 300);
    const QImage picture = tabs.grab().toImage();
    EXPECT_EQ(pixel(picture, 100, 10), QColor(10, 40, 80)) << "navigation bar";
    EXPECT_EQ(pixel(picture, 100, 290), QColor(10, 40, 80)) << "tab bar";

    ThemeManager::shared().select(otherTheme());
    // The style goes back from black, so it has to be written for every theme and not only for
    // those that want a black bar.
    EXPECT_EQ(navigation->navigationBar()->barStyle(), BarStyle::defaultStyle);
    EXPECT_EQ(tabs.tabBar()->tintColor(), uikit::toQColor(otherTheme()->tabBarTintColor()));

    QWidget alone;
    Adopter lonely;
    lonely.bindDefaultTheme(&alone);  // neither controller: only logs
    // The observation is registered even though there is no bar to colour.
    EXPECT_EQ(lonely.themeObservationTokens.size(), 1u);
}

TEST_F(ThemeViewsTest, SearchBarStyleIsTheSameForEveryTheme) {
    QWidget screen;
    auto* field = new uikit::SearchField(&screen);
    // The icon starts in original mode, so the template mode found below is the binding's doing.
    // Only then can the tint colour take effect.
    field->leftView()->setImage(uikit::Image{Asset::vlSearch30h.image(), uikit::RenderingMode::original});
    Adopter adopter;
    adopter.bindSearchBarStyle(&screen, field);
    EXPECT_EQ(field->leftView()->image().mode, uikit::RenderingMode::alwaysTemplate);
    EXPECT_EQ(field->leftView()->tintColor(), uikit::toQColor(SystemColors::lightGray()));
    // The next line dereferences the optional, so an unset font must stop the test here.
    ASSERT_TRUE(uikit::SearchField::defaultFont().has_value());
    EXPECT_EQ(uikit::SearchField::defaultFont()->pointSizeF(), uikit::pointSize(TextStyle::callout));
    // The default font belongs to the class, not to one field, so a field that was never bound
    // picks it up when it is constructed.
    uikit::SearchField later;
    EXPECT_EQ(later.font().pointSizeF(), uikit::pointSize(TextStyle::callout)) << "fields made afterwards";

    ThemeManager::shared().select(otherTheme());
    EXPECT_EQ(field->leftView()->tintColor(), uikit::toQColor(SystemColors::lightGray()));
    // One observation is held although its result does not depend on the theme.
    EXPECT_EQ(adopter.themeObservationTokens.size(), 1u);
}

TEST_F(ThemeViewsTest, MaskKeepsAlphaSizeAndScale) {
    // One opaque pixel, one half-transparent pixel and an empty ground cover the three alpha
    // cases. The ink is black, so any red in the result comes from the mask colour.
    QImage icon(10, 6, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    icon.setPixelColor(2, 2, QColor(0, 0, 0, 255));
    icon.setPixelColor(3, 2, QColor(0, 0, 0, 128));
    icon.setDevicePixelRatio(2);
    const QImage red = maskWithColor(icon, Qt::red);
    EXPECT_EQ(red.size(), icon.size());
    EXPECT_EQ(red.devicePixelRatio(), 2);
    EXPECT_EQ(red.pixelColor(2, 2), QColor(255, 0, 0, 255));
    EXPECT_EQ(red.pixelColor(3, 2).alpha(), 128);
    // The half-transparent pixel carries the full red of 255; only its alpha of 128 makes it look
    // weaker.
    EXPECT_EQ(red.pixelColor(3, 2).red(), 255);
    EXPECT_EQ(red.pixelColor(0, 0).alpha(), 0);
    // A null picture gives a null picture back.
    EXPECT_TRUE(maskWithColor(QImage(), Qt::red).isNull());
}

TEST_F(ThemeViewsTest, InitialsPictureIsFiftySquareInTheThemesAvatarColours) {
    auto image = fromInitials("AB");
    ASSERT_TRUE(image.has_value());
    // The size is in logical units, so it holds at any pixel ratio. The helper pixel() scales its
    // coordinates by the same ratio.
    EXPECT_EQ(image->deviceIndependentSize(), QSizeF(50, 50));
    const Theme& theme = *ThemeManager::shared().current();
    EXPECT_TRUE(near(pixel(*image, 1, 1), uikit::toQColor(theme.avatarTextBackroundColor())));
    // Where the letters fall depends on the font, so the middle row is searched from x = 10 to 39
    // and one match is enough. The wide tolerance of 40 admits softened glyph edges.
    bool textPixels = false;
    for (int x = 10; x < 40 && !textPixels; ++x)
        textPixels = near(pixel(*image, x, 25), uikit::toQColor(theme.avatarTextColor()), 40);
    EXPECT_TRUE(textPixels) << "initials drawn in the avatar text colour";
    QWidget empty;
    // A view without any area cannot be drawn into a picture, which is reported as no value.
    empty.resize(0, 0);
    EXPECT_FALSE(imageWithView(empty).has_value());
}

// The four ready-made badges of a 40 × 40 view; the frame in the view's
// coordinates, the corner radius and the icon area.
TEST_F(ThemeViewsTest, ReadyMadeBadgesSitOnTheirCorners) {
    struct Row {
        const char* label;
        BadgeImageView* (*make)(QWidget*, double);
        double edge;
        QRectF frame;
        QSize iconArea;
        ThemeColorKey background;
        bool hasIcon;
    };
    // With an edge of 15 the warning starts at 40 - 15 = 25 on both axes, flush with the corner.
    // The dnd badge, 20 wide, hangs out by half its width at x = -10 and ends at the lower edge,
    // 40 - 20 = 20. The icon area loses 1 on each side of a 15 badge and 2 on each side of a 20
    // one.
    const Row rows[] = {
        {"lock", addStatusLockedIcon, 15, {-4, -4, 15, 15}, {13, 13}, &Theme::gray, true},
        {"dnd", addDNDStatusIcon, 20, {-10, 20, 20, 20}, {16, 16}, &Theme::quorvinOrange, true},
        {"chat", addChatStatusIcon, 15, {33, -4, 15, 15}, {13, 13}, &Theme::clear, false},
        {"warning", addAlertWarningIcon, 15, {25, 25, 15, 15}, {13, 13}, &Theme::red, false},
    };
    const Theme& theme = *ThemeManager::shared().current();
    for (const auto& row : rows) {
        QWidget window;
        window.resize(120, 120);
        auto* view = new QWidget(&window);
        view->setGeometry(40, 40, 40, 40);
        window.show();
        BadgeImageView* badge = row.make(view, row.edge);
        EXPECT_EQ(badge->frameInTarget(), row.frame) << row.label;
        EXPECT_EQ(badge->cornerRadius(), row.edge / 2) << row.label;
        EXPECT_EQ(badge->imageView()->size(), row.iconArea) << row.label;
        EXPECT_EQ(badge->backgroundColor(), uikit::toQColor((theme.*row.background)())) << row.label;
        EXPECT_EQ(badge->hasIcon(), row.hasIcon) << row.label;
        EXPECT_EQ(badge->tintColor(), QColor(Qt::white)) << row.label;

        view->move(10, 20);
        // The frame is relative to the view, so the numbers must not change when the view moves.
        // The picture taken below shows whether the badge really moved along.
        EXPECT_EQ(badge->frameInTarget(), row.frame) << row.label << " follows its view";

        const QImage picture = window.grab().toImage();
        const QPointF centre = QPointF(10, 20) + row.frame.center();
        // A clear badge has no colour of its own to sample. For the others the point lies 0.3
        // edges right of and above the centre, about 0.42 edges away and so inside the circle:
        // (47, 48) for the warning. Rows with an icon are let through, since the icon can cover
        // that point.
        if (row.background != &Theme::clear) {
            EXPECT_TRUE(near(pixel(picture, centre.x() + row.edge * 0.3, centre.y() - row.edge * 0.3),
                             uikit::toQColor((theme.*row.background)()), 40) ||
                        row.hasIcon)
                << row.label;
        }
        // Round: the badge's own corner pixel is the window, not the badge.
        EXPECT_TRUE(near(pixel(picture, 10 + row.frame.left(), 20 + row.frame.top()),
                         window.palette().color(QPalette::Window)))
            << row.label;
    }
}

TEST_F(ThemeViewsTest, BadgesFollowTheThemeAndInsetsPlaceThemOutwards) {
    QWidget window;
    window.resize(100, 100);
    auto* view = new QWidget(&window);
    view->setGeometry(20, 20, 40, 40);
    window.show();
    auto* badge = new BadgeImageView(1, &Theme::defaultTintColor, std::nullopt, Qt::white);
    badge->add(view, BadgeImageView::Position::bottomRight, 10, 5.0);
    // Flush with the corner the badge would start at 40 - 10 = 30; the inset of 5 pushes it
    // outwards to 35.
    EXPECT_EQ(badge->frameInTarget(), QRectF(35, 35, 10, 10));
    // A colour set by hand lasts only until the next theme is delivered.
    badge->setBackgroundColor(Qt::magenta);
    ThemeManager::shared().select(otherTheme());
    EXPECT_EQ(badge->backgroundColor(), uikit::toQColor(otherTheme()->defaultTintColor())) << "theme writes again";

    QImage original(4, 4, QImage::Format_ARGB32);
    original.fill(Qt::blue);
    badge->setImage(uikit::Image{original, uikit::RenderingMode::original});
    // The view starts at 20 and the badge at 35 within it, so the badge covers 55 to 65 in the
    // window and (60, 60) is its middle. The white tint must not show there.
    EXPECT_EQ(pixel(window.grab().toImage(), 60, 60), QColor(Qt::blue)) << "an original image keeps its colours";
    delete badge;
    ThemeManager::shared().select(DavirazizuThemes::buildTimeDefault());  // a released badge is skipped
}

TEST_F(ThemeViewsTest, FullscreenSubviewFollowsItsViewMinusInsets) {
    QWidget view;
    view.resize(100, 60);
    // Qt holds back the resize event of a hidden widget until it is shown, so the view has to be
    // visible for the later resize to arrive at once.
    view.show();
    auto* flush = new QWidget();
    addFullsceen(&view, flush, QMarginsF(0, 0, 0, 0));
    auto* inset = new QWidget();
    addFullsceen(&view, inset, QMarginsF(16, 8, 16, 8));
    EXPECT_EQ(flush->geometry(), QRect(0, 0, 100, 60));
    // The insets are left, top, right, bottom: 100 - 16 - 16 = 68 wide and 60 - 8 - 8 = 44 high.
    // After the resize the same sums give 168 and 84.
    EXPECT_EQ(inset->geometry(), QRect(16, 8, 68, 44));
    view.resize(200, 100);
    EXPECT_EQ(inset->geometry(), QRect(16, 8, 168, 84));
}

}  // namespace
