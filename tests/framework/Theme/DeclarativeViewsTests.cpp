// The shared declarative pieces as widgets: bubble metrics, the theme
// environment, the navigation bar colour, rounded corners, the loading
// panel, icons and the titled call buttons.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>

#include "ViewTestSupport.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "framework/Views/CallButtonTitles.h"
#include "framework/Views/SharedViews.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/BarAppearance.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace framework;
using namespace std::chrono_literals;
using viewtest::pixel;

// Checks the shared view helpers by building real widgets and reading back geometry, fonts, pixels
// and static appearance state. The group folder is registered during static initialisation, so its
// environment variables are set before the first test runs and the settings store and theme
// manager open inside the temporary folder. Several tests change state that outlives a widget,
// such as the Mac idiom, the avatar style, the selected theme and the bar appearances, so the
// order of writes and reads inside a test matters. GoogleTest owns the registered environment
// object and deletes it.
const auto* const kDeclarativeViewsEnvironment = ::testing::AddGlobalTestEnvironment(new viewtest::GroupFolder);

class DeclarativeViewsTest : public viewtest::ViewTest {};

TEST_F(DeclarativeViewsTest, BubbleMetricsAndMaxViewWidth) {
    struct Row {
        bool mac;
        AvatarStyle style;
        double shorterSide;
        double expected;
    };
    // The width is the shorter side less a margin, capped at 300. The rows below the cap show the
    // margin: 310 gives 290 off the Mac with quorvin, while a side of 300 on the Mac gives 281
    // with vessa and 286 with quorvin.
    const Row rows[] = {
        {false, AvatarStyle::quorvin, 320, 300}, {false, AvatarStyle::quorvin, 375, 300},
        {false, AvatarStyle::vessa, 390, 300},   {false, AvatarStyle::quorvin, 310, 290},
        {true, AvatarStyle::vessa, 500, 300},    {true, AvatarStyle::vessa, 300, 281},
        {true, AvatarStyle::quorvin, 300, 286},
    };
    // This is a reference into the shared settings, so each row's write is what
    // initialMaxViewWidth reads. Idiom and style must both be set before the call.
    auto& style = SharedDefaults::shared().avatarStyle;
    for (const auto& row : rows) {
        AvatarConstants::setMacIdiom(row.mac);
        style.setWrappedValue(row.style);
        EXPECT_EQ(BubbleCollectionViewCellAppearance::initialMaxViewWidth(row.shorterSide), row.expected)
            << row.mac << " " << row.shorterSide;
    }
    // Idiom and style are shared state. Setting them here keeps the checks below independent of
    // whichever row happens to come last in the table.
    AvatarConstants::setMacIdiom(true);
    style.setWrappedValue(AvatarStyle::quorvin);

    // No side length is passed here, so the starting width is held to the cap alone. The setter
    // then replaces it with an exact value.
    const double first = BubbleCollectionViewCellAppearance::maxViewWidth();
    EXPECT_LE(first, 300);
    BubbleCollectionViewCellAppearance::setMaxViewWidth(250);
    EXPECT_EQ(BubbleCollectionViewCellAppearance::maxViewWidth(), 250);

    // Bound by reference on purpose: the address comparison below works because the function
    // returns the same font object on each call.
    const QFont& title = BubbleCollectionViewCellAppearance::titleLabelFont();
    EXPECT_TRUE(title.bold());
    EXPECT_EQ(title.pointSizeF(), uikit::pointSize(TextStyle::title3));
    EXPECT_EQ(&title, &BubbleCollectionViewCellAppearance::titleLabelFont()) << "made once";
    EXPECT_EQ(BubbleCollectionViewCellAppearance::identifier, "BubbleCollectionViewCell");
}

TEST_F(DeclarativeViewsTest, ThemeKeyDefaultStaysTheFirstThemeWhileAModifierSubtreeFollows) {
    // Taken before select() changes the manager, because the environment default is compared with
    // this start theme to the end of the test.
    const ThemeRef first = ThemeManager::shared().current();
    QWidget root;
    auto* plain = new QWidget(&root);
    auto* container = new QWidget(&root);
    auto* inside = new QWidget(container);
    EXPECT_EQ(environmentTheme(plain), first);  // first read fixes the default

    ThemeManager::shared().select(otherTheme());
    // The modifier is applied after its child was created, so the child must find the theme
    // through its parent chain. The sibling outside the container has no modifier above it and
    // falls back to the default.
    ThemeModifier{ThemeManager::shared().current()}.body(container);  // the container re-applies
    EXPECT_EQ(environmentTheme(plain), first) << "the default is not refreshed";
    EXPECT_EQ(environmentTheme(inside), otherTheme());
    EXPECT_EQ(ThemeKey::defaultValue(), first);

    QFont font("DejaVu Sans", 17);
    font.setItalic(true);
    // The input is italic so that a trait which is replaced can be told from one which is added.
    // Each helper drops the other trait and keeps the size of 17.
    const QFont b = bold(font);
    EXPECT_TRUE(b.bold());
    EXPECT_FALSE(b.italic()) << "the bold trait alone";
    EXPECT_EQ(b.pointSizeF(), 17);
    const QFont i = italic(b);
    EXPECT_TRUE(i.italic());
    EXPECT_FALSE(i.bold());
    EXPECT_EQ(i.pointSizeF(), 17);
}

TEST_F(DeclarativeViewsTest, NavigationBarColourSetsTheSharedAppearance) {
    auto* content = new QWidget();
    // With neither colour given, the three appearances still get set: no background colour, and
    // white for every title and button. The returned widget becomes the parent of the content, so
    // the unique_ptr frees both.
    std::unique_ptr<QWidget> stack(navigationBarColor(content, std::nullopt, std::nullopt));
    for (const auto& appearance :
         {uikit::NavigationBarAppearance::standardAppearance(), uikit::NavigationBarAppearance::compactAppearance(),
          uikit::NavigationBarAppearance::scrollEdgeAppearance()}) {
        // An assertion rather than an expectation, since the lines below dereference the optional.
        ASSERT_TRUE(appearance.has_value());
        EXPECT_FALSE(appearance->backgroundColor.has_value());
        EXPECT_EQ(appearance->titleColor, QColor(Qt::white));
        EXPECT_EQ(appearance->largeTitleColor, QColor(Qt::white));
        EXPECT_EQ(appearance->buttonTitleColor, QColor(Qt::white));
        EXPECT_EQ(appearance->backButtonTitleColor, QColor(Qt::white));
        EXPECT_EQ(appearance->doneButtonTitleColor, QColor(Qt::white));
    }
    auto* strip = stack->findChild<QWidget*>("navigationBarColorStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), 0) << "no top safe area on the desktop";
    EXPECT_EQ(content->parentWidget(), stack.get());

    // The second call overwrites the appearance set by the first, so standardAppearance() has to
    // be read after it. The yellow argument ends up as the done button's title colour.
    std::unique_ptr<QWidget> coloured(navigationBarColor(new QWidget(), QColor(Qt::darkBlue), QColor(Qt::yellow)));
    auto appearance = uikit::NavigationBarAppearance::standardAppearance();
    EXPECT_EQ(appearance->backgroundColor, QColor(Qt::darkBlue));
    EXPECT_EQ(appearance->doneButtonTitleColor, QColor(Qt::yellow));
    // The appearances are static and do not go away with the widgets. Without the reset, the dark
    // blue bar would still be set after this test.
    uikit::NavigationBarAppearance::reset();
}

TEST_F(DeclarativeViewsTest, RoundedCornersSelectAndClampTheirRadii) {
    RoundedCorners sides(Qt::red, 10, true, false);
    // A corner is rounded when both its side flag and its top or bottom flag are set. Left without
    // right gives 10 at tl and bl and 0 at tr and br. The extra parentheses keep the commas inside
    // the braces from splitting the macro arguments.
    EXPECT_EQ((std::array{sides.tl(), sides.tr(), sides.bl(), sides.br()}), (std::array{10.0, 0.0, 10.0, 0.0}));
    RoundedCorners top(Qt::red, 10, true, true, true, false);
    EXPECT_EQ((std::array{top.tl(), top.tr(), top.bl(), top.br()}), (std::array{10.0, 10.0, 0.0, 0.0}));
    RoundedCorners square(Qt::red, 10, false, false);
    EXPECT_EQ(square.path(QSizeF(50, 30)).boundingRect(), QRectF(0, 0, 50, 30));

    QWidget window;
    window.resize(120, 60);
    // The requested radius of 30 is more than half the height, so it is clamped to min(100, 40) /
    // 2 = 20.
    auto* capsule = new RoundedCorners(Qt::red, 30, true, true, &window);
    capsule->setGeometry(10, 10, 100, 40);
    window.show();
    const QImage picture = capsule->grab().toImage();
    const QColor red(Qt::red);
    // Radius 20, not 30: the middle of each short side is filled, the
    // corner pixels are not, and the straight edge starts at x = 20.
    EXPECT_EQ(pixel(picture, 1, 20), red);
    EXPECT_EQ(pixel(picture, 98, 20), red);
    EXPECT_NE(pixel(picture, 1, 1), red);
    EXPECT_NE(pixel(picture, 98, 38), red);
    EXPECT_EQ(pixel(picture, 21, 1), red) << "a radius of 30 would leave this empty";
    // Guards against too small a radius. The centre of this pixel is about 21.3 from the arc
    // centre at (20, 20), just outside a radius of 20, but a radius of 10 would fill it.
    EXPECT_NE(pixel(picture, 3, 6), red);
    const QPainterPath outline = capsule->path(QSizeF(100, 40));
    EXPECT_TRUE(outline.contains(QPointF(20, 0.5)));
    EXPECT_FALSE(outline.contains(QPointF(5, 5)));
    // With no width there is no area to fill, and the path may report that either as empty or as
    // zero wide.
    EXPECT_TRUE(capsule->path(QSizeF(0, 40)).boundingRect().isEmpty() ||
                capsule->path(QSizeF(0, 40)).boundingRect().width() == 0);
}

TEST_F(DeclarativeViewsTest, LoadingViewDisablesBlursAndShowsItsPanel) {
    bool showing = false;
    int built = 0;
    LoadingView view([&] { return showing; },
                     [&] {
                         ++built;
                         return new QPushButton("content");
                     });
    view.resize(200, 200);
    view.show();
    EXPECT_TRUE(view.content()->isEnabled());
    EXPECT_EQ(view.contentBlurRadius(), 0);
    EXPECT_EQ(view.panelOpacity(), 0);
    EXPECT_TRUE(view.spinner()->isAnimating()) << "the spinner turns also while hidden";

    showing = true;
    // The view learns of the changed flag through refresh(), which calls both closures again.
    // Fetch content() anew afterwards, since the builder has made another button.
    view.refresh();
    EXPECT_EQ(built, 2) << "content built on every refresh";
    EXPECT_FALSE(view.content()->isEnabled());
    EXPECT_EQ(view.contentBlurRadius(), 3);
    EXPECT_EQ(view.panelOpacity(), 1);
    // In a 200 by 200 view the panel is 100 by 40, which leaves (200 - 100) / 2 = 50 at the left
    // and (200 - 40) / 2 = 80 above.
    EXPECT_EQ(view.panel()->geometry(), QRect(50, 80, 100, 40)) << "half as wide and a fifth as high, centred";
    EXPECT_EQ(view.spinner()->style(), uikit::Spinner::Style::large);
    const int step = view.spinner()->step();
    // The test moves the queue's time forward by hand, so the spinner's step changes without a
    // real wait.
    queue().advance(100ms);
    EXPECT_NE(view.spinner()->step(), step);

    // The source is four times as wide as high, yet the widget stays a 20 by 20 square.
    std::unique_ptr<QWidget> icon(iconSized(QImage(64, 16, QImage::Format_ARGB32)));
    EXPECT_EQ(icon->size(), QSize(20, 20));
}

TEST_F(DeclarativeViewsTest, CallButtonTitlesFollowTheEnvironment) {
    QWidget screen;
    auto* wrapped = callButtonTitle(new QPushButton(), "Mute");
    wrapped->setParent(&screen);
    EXPECT_EQ(wrapped->label(), nullptr) << "titles are off by default";
    EXPECT_EQ(wrapped->content()->toolTip(), "Mute");

    callViewIncludeTitles(&screen, true);
    // The wrapper was parented before the flag changed, so it is refreshed explicitly to create
    // its label.
    wrapped->refresh();
    ASSERT_NE(wrapped->label(), nullptr);
    EXPECT_EQ(wrapped->label()->text(), "Mute");

    // Every title whole, on one line, in the wrapper's own font: the box is
    // a line high and at least 1.3 button widths wide.
    setInCallActionButtonSize(&screen, QSizeF(44, 44));
    for (const char* title : {"Loading...", "Conference", "A very long title that cannot fit on one line at all", ""}) {
        SCOPED_TRACE(title);
        auto* titled = callButtonTitle(new QPushButton(), title);
        // Parenting is enough here: the flag and button size are already set on the screen, so the
        // label exists without a refresh. The empty title gets one too.
        titled->setParent(&screen);
        ASSERT_NE(titled->label(), nullptr) << "the box is reserved";
        const QFontMetricsF metrics(titled->label()->font());
        EXPECT_EQ(titled->label()->text(), title) << "verbatim, not looked up";
        EXPECT_EQ(titled->label()->font(), screen.font());
        EXPECT_GE(titled->label()->width(), metrics.horizontalAdvance(title));
        // 1.3 times the button width of 44 is 57.2, and widget widths are whole pixels, hence 57.
        EXPECT_GE(titled->label()->width(), 57);
        EXPECT_GE(titled->label()->height(), metrics.height());
    }
    // A larger font makes the box larger.
    auto* grown = callButtonTitle(new QPushButton(), "Conference");
    grown->setParent(&screen);
    const int before = grown->label()->width();
    QFont large = screen.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    // The font is set on the wrapper, not on the label, so this also checks that the label follows
    // its wrapper and is measured again.
    grown->setFont(large);
    EXPECT_GT(grown->label()->width(), before);
    EXPECT_GE(grown->label()->height(), QFontMetricsF(large).height());
}

}  // namespace
