// The UI kit's theme conversion, environment context, image view and tab
// bar items.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPalette>
#include <QToolButton>

#include <chrono>

#include "uikit/Bars.h"
#include "uikit/EnvironmentContext.h"
#include "uikit/ImageView.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace std::chrono_literals;

class UikitViewsTest : public ::testing::Test {
protected:
    // Widgets, palettes and fonts need the application object first.
    void SetUp() override { uikit::OffscreenApp::instance(); }
};

TEST_F(UikitViewsTest, DynamicColoursFollowThePalettesLightness) {
    const auto dynamic = framework::Color::dynamic(framework::Color::rgb(1, 1, 1), framework::Color::rgb(0, 0, 0.5));
    // The palette belongs to the whole application, so it is kept here and put back once both
    // appearances are checked.
    const QPalette original = QGuiApplication::palette();
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QGuiApplication::setPalette(light);
    EXPECT_FALSE(uikit::isDarkAppearance());
    // The dynamic colour's first part, white, answers for the light window colour (240); its
    // second, the half blue, for the dark one (30).
    EXPECT_EQ(uikit::toQColor(dynamic), QColor(Qt::white));
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(uikit::isDarkAppearance());
    EXPECT_EQ(uikit::toQColor(dynamic), QColor::fromRgbF(0, 0, 0.5));
    // QColor stores components as integers, so 0.5 comes back only approximately and needs a
    // tolerance.
    EXPECT_NEAR(uikit::toQColor(framework::Color::rgb(1, 0, 0, 0.5)).alphaF(), 0.5, 0.001) << "plain colours stay";
    QGuiApplication::setPalette(original);

    EXPECT_EQ(uikit::toQFont(framework::Font{framework::TextStyle::caption2, false, true}).pointSizeF(),
              uikit::pointSize(framework::TextStyle::caption2));
    EXPECT_TRUE(uikit::toQFont(framework::Font{framework::TextStyle::body, true, false}).bold());
}

TEST_F(UikitViewsTest, EnvironmentValuesComeFromTheNearestAncestor) {
    QWidget root;
    // The chain is root, middle, leaf. Each widget is owned by its parent, so root's destruction
    // frees them all.
    auto* middle = new QWidget(&root);
    auto* leaf = new QWidget(middle);
    EXPECT_FALSE(uikit::EnvironmentContext::lookup<int>(leaf, "size").has_value());
    uikit::EnvironmentContext::set(&root, "size", 1);
    uikit::EnvironmentContext::set(middle, "size", 2);
    // The leaf has no value of its own: middle's 2 is met on the way up before root's 1.
    EXPECT_EQ(uikit::EnvironmentContext::lookup<int>(leaf, "size"), 2);
    EXPECT_EQ(uikit::EnvironmentContext::lookup<int>(&root, "size"), 1);
    // The stored int is not converted: asking for a bool gives no value, rather than true for 2.
    EXPECT_FALSE(uikit::EnvironmentContext::lookup<bool>(leaf, "size").has_value()) << "another type is no value";
    // Removing middle's value uncovers root's 1 for the leaf again.
    uikit::EnvironmentContext::remove(middle, "size");
    EXPECT_EQ(uikit::EnvironmentContext::lookup<int>(leaf, "size"), 1);
}

TEST_F(UikitViewsTest, TemplateImagesTakeTheTintAndFramesStepOnTheClock) {
    uikit::MainQueueDrainer queue;
    QImage glyph(10, 10, QImage::Format_ARGB32);
    // Opaque black over the whole glyph: as a template its own colour gives way to the green tint,
    // as an original it stays black. The view has the glyph's size, so pixel (5, 5) is inside it.
    glyph.fill(QColor(0, 0, 0, 255));
    uikit::ImageView view;
    view.resize(10, 10);
    view.setTintColor(Qt::green);
    view.setImage(uikit::Image{glyph, uikit::RenderingMode::alwaysTemplate});
    view.show();
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(Qt::green));
    view.setImage(uikit::Image{glyph, uikit::RenderingMode::original});
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(Qt::black));

    // Both frames are the same picture, so only the frame index can show a step.
    view.setAnimationImages({uikit::Image{glyph}, uikit::Image{glyph}});
    // One second over two frames gives 500 ms each: at 499 ms frame 0 is still current, and one
    // more millisecond brings frame 1.
    view.setAnimationDuration(1);
    view.startAnimating();
    queue.advance(499ms);
    EXPECT_EQ(view.currentFrame(), 0u);
    queue.advance(1ms);
    EXPECT_EQ(view.currentFrame(), 1u);
    view.stopAnimating();
    // Had the animation run on, 2500 ms would be the sixth step of 500 ms and show frame 1 again,
    // so 0 can only come from stopping.
    queue.advance(2s);
    EXPECT_EQ(view.currentFrame(), 0u) << "stopped frames lapse";
}

// An item's badge label exists only once the item has had a badge (each
// label polishes a style sheet of its own), and then follows its value.
TEST_F(UikitViewsTest, TabItemsMakeTheirBadgeLabelAtTheFirstBadge) {
    // Declared before the controllers so that it is destroyed after them. A Qt child leaves its
    // parent when destroyed, so the parent does not try to delete these stack objects.
    uikit::TabBarController tabs;
    uikit::ViewController plain;
    uikit::ViewController counted;
    counted.tabBarItem().badgeValue = QStringLiteral("3");
    tabs.setViewControllers({&plain, &counted});
    tabs.resize(400, 300);
    tabs.show();
    // Looks the button up on every call, since setting the list again rebuilds the items and a
    // kept pointer could go stale.
    auto badgeOf = [&](const uikit::ViewController& controller) {
        return tabs.itemButton(&controller)->findChild<QLabel*>(QStringLiteral("badge"));
    };
    EXPECT_EQ(badgeOf(plain), nullptr) << "an item without a badge makes no label";
    ASSERT_NE(badgeOf(counted), nullptr);
    EXPECT_EQ(badgeOf(counted)->text(), "3");
    EXPECT_TRUE(badgeOf(counted)->isVisible());

    struct Step {
        std::optional<QString> value;
        bool visible;
    };
    // The order matters: the first step makes the label, and the second shows that clearing the
    // value hides and empties that label but does not remove it.
    for (const Step& step : {Step{QStringLiteral("12"), true}, Step{std::nullopt, false}}) {
        plain.tabBarItem().badgeValue = step.value;
        // The value is put on the item first, because this call is what announces the change to
        // the bar.
        plain.tabBarItemDidChange();
        ASSERT_NE(badgeOf(plain), nullptr);
        EXPECT_EQ(badgeOf(plain)->isVisible(), step.visible);
        EXPECT_EQ(badgeOf(plain)->text(), step.value.value_or(QString()));
    }
    // The list set again rebuilds the items: a badge comes back with its
    // value, a cleared one does not.
    tabs.setViewControllers({&counted, &plain});
    ASSERT_NE(badgeOf(counted), nullptr);
    EXPECT_EQ(badgeOf(counted)->text(), "3");
    // The value is still cleared from the last step, so the rebuilt item starts without the label
    // its predecessor had kept hidden.
    EXPECT_EQ(badgeOf(plain), nullptr);
}

}  // namespace
