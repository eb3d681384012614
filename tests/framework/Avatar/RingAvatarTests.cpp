// The ring avatar offscreen: geometry, initials and picture, presence
// frames on the fake clock, the chat badge and the end of a data source.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QAbstractButton>
#include <QPainter>

#include <cmath>

#include "../Theme/ViewTestSupport.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Avatar/StaticAvatarViewDataSource.h"
#include "framework/Views/OLDAvatarView.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace framework;
using namespace std::chrono_literals;
using State = AvatarStateInfo::AvatarState;
using Chat = AvatarStateInfo::ChatState;
using viewtest::near;
using viewtest::pixel;

// Builds ring avatars at the handheld size, feeds them states through a data source's publisher,
// and reads back geometry, colours, titles and grabbed pixels. A sent state reaches the avatar
// through the fixture's queue, so a test drains that queue before it looks; setting or removing
// the data source is checked without a drain. Idiom and theme are state shared beyond a single
// test, so the fixture sets the idiom on both sides of each one. The environment below is
// registered during static initialisation, before the tests run, and googletest owns and deletes
// it.
const auto* const kRingAvatarEnvironment = ::testing::AddGlobalTestEnvironment(new viewtest::GroupFolder);

class RingAvatarTest : public viewtest::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // The idiom is static and supplies an avatar's default size and line width, so it is set
        // before a test builds its first avatar.
        AvatarConstants::setMacIdiom(false);  // the 40 × 40 handheld figures
    }
    void TearDown() override {
        // Puts the desktop idiom back for whatever runs next in the same process, also after a
        // test that switched it itself.
        AvatarConstants::setMacIdiom(true);
        ViewTest::TearDown();
    }
    static AvatarStateInfo state(State s, Chat c = Chat::no) { return AvatarStateInfo{s, c, {}}; }
    // Looks the theme up at each call, so an expectation uses the theme selected at that moment.
    static const Theme& theme() { return *ThemeManager::shared().current(); }
};

TEST_F(RingAvatarTest, RingAndPictureGeometry) {
    struct Row {
        std::optional<double> lineWidth;
        double ring;
        QRectF picture;
    };
    // The ring's radius runs to the middle of its stroke, (40 - lineWidth) / 2, and the picture is
    // inset by the whole stroke: width 2 gives radius 19 and a 36 × 36 picture at 2, 2. The row
    // without a width expects the figures of width 4, the handheld default.
    for (const Row& row : {Row{4, 18, {4, 4, 32, 32}}, Row{2, 19, {2, 2, 36, 36}}, Row{std::nullopt, 18, {4, 4, 32, 32}}}) {
        OLDAvatarView avatar(false, row.lineWidth);
        avatar.show();
        EXPECT_EQ(avatar.size(), QSize(40, 40));
        EXPECT_EQ(avatar.ringRadius(), row.ring);
        EXPECT_EQ(avatar.imageFrame(), row.picture);
        EXPECT_EQ(avatar.imageCornerRadius(), row.picture.width() / 2);
        EXPECT_EQ(avatar.buttonCornerRadius(), 20);
    }
    OLDAvatarView avatar(false, 4);
    avatar.show();
    // Two arcs of 140 degrees: the top and the bottom lie on the ring, the
    // 3 and 9 o'clock points do not.
    const QRectF upper = avatar.upperArc().boundingRect();
    const QRectF lower = avatar.lowerArc().boundingRect();
    EXPECT_NEAR(upper.top(), 2, 0.01);
    EXPECT_NEAR(lower.bottom(), 38, 0.01);
    // Each arc stops 20 degrees (pi / 9) short of the horizontal, which leaves 140 of 180. With
    // radius 18 around 20, 20 the upper arc starts at x = 20 - 16.91 = 3.09 and ends at y = 20 -
    // 6.16 = 13.84; the lower one begins at y = 26.16.
    EXPECT_NEAR(upper.left(), 20 - 18 * std::cos(M_PI / 9), 0.01);
    EXPECT_NEAR(upper.bottom(), 20 - 18 * std::sin(M_PI / 9), 0.01);
    EXPECT_NEAR(lower.top(), 20 + 18 * std::sin(M_PI / 9), 0.01);

    avatar.setColor(Qt::red);
    const QImage picture = avatar.grab().toImage();
    // The stroke covers y 0 to 4 at the top and 36 to 40 at the bottom, so both samples lie inside
    // it. The two gap samples at y = 20 lie between the arcs' ends at 13.84 and 26.16.
    EXPECT_TRUE(near(pixel(picture, 20, 2), Qt::red, 20)) << "top of the ring";
    EXPECT_TRUE(near(pixel(picture, 20, 37.5), Qt::red, 20)) << "bottom of the ring";
    EXPECT_FALSE(near(pixel(picture, 38, 20), Qt::red, 60)) << "gap at 3 o'clock";
    EXPECT_FALSE(near(pixel(picture, 1.5, 20), Qt::red, 60)) << "gap at 9 o'clock";

    // Affects avatars built from here on: the next one gets no size or width and has to take the
    // desktop defaults.
    AvatarConstants::setMacIdiom(true);
    OLDAvatarView desktop(false);
    EXPECT_EQ(desktop.size(), QSize(28, 28));
    EXPECT_EQ(desktop.lineWidth(), 2.5);
}

TEST_F(RingAvatarTest, InitialsPictureStatesAndTheirColours) {
    OLDAvatarView avatar(false, 4);
    avatar.show();
    EXPECT_EQ(avatar.upperRingColor(), QColor(Qt::gray)) << "a new avatar has grey rings";
    EXPECT_FALSE(avatar.imageView().isVisibleTo(&avatar));

    auto source = std::make_shared<StaticAvatarViewDataSource>("AB");
    avatar.setDataSource(source);
    EXPECT_EQ(avatar.title(), "AB");
    EXPECT_EQ(avatar.titleColor(), uikit::toQColor(theme().avatarTextColor()));
    EXPECT_FALSE(avatar.imageView().isVisibleTo(&avatar));
    EXPECT_EQ(avatar.upperRingColor(), uikit::toQColor(theme().quorvinLightGray())) << "alienUser";
    // The checks above come before this drain, so title, colours and the hidden picture must be in
    // place when setDataSource returns.
    queue().drain();

    struct Row {
        State state;
        QColor ring;
        std::size_t frames;
        bool animating;
        QString title;
    };
    const QColor green = uikit::toQColor(viewtest::kStatusGreen), red = uikit::toQColor(viewtest::kStatusRed);
    // One avatar goes through the rows in order, so each also checks that the state before it is
    // cleared: onPhone has to stop the ringing animation, and available has to bring back the
    // initials that the call pictures replaced.
    for (const Row& row : {Row{State::ringing, green, 4, true, ""}, Row{State::onPhone, red, 0, false, ""},
                           Row{State::available, green, 0, false, "AB"},
                           Row{State::offline, uikit::toQColor(theme().quorvinLightGray()), 0, false, "AB"}}) {
        source->statePublisher().send(state(row.state));
        queue().drain();
        EXPECT_EQ(avatar.upperRingColor(), row.ring) << static_cast<int>(row.state);
        EXPECT_EQ(avatar.lowerRingColor(), row.ring);
        EXPECT_EQ(avatar.imageView().isAnimating(), row.animating);
        // A row with 0 frames leaves the list unchecked; isAnimating above already covers it.
        if (row.frames) {
            EXPECT_EQ(avatar.imageView().animationImages().size(), row.frames);
        }
        EXPECT_EQ(avatar.title(), row.title);
        if (row.state == State::onPhone) {
            EXPECT_TRUE(avatar.imageView().hasImage()) << "one call icon";
            EXPECT_EQ(avatar.imageView().image().mode, uikit::RenderingMode::alwaysTemplate);
        }
    }
}

TEST_F(RingAvatarTest, RingingShowsFourFramesASecondOnTheClock) {
    OLDAvatarView avatar(false, 4);
    avatar.show();
    auto source = std::make_shared<StaticAvatarViewDataSource>("AB");
    avatar.setDataSource(source);
    source->statePublisher().send(state(State::ringing));
    queue().drain();
    ASSERT_TRUE(avatar.imageView().isAnimating());
    const auto& frames = avatar.imageView().animationImages();
    // Tinted in the avatar text colour: a visible pixel of the first frame.
    const QImage first = frames.front().image;
    bool tinted = false;
    // Stops at the first opaque pixel in the text colour. Partly transparent edge pixels are
    // passed over, and an opaque pixel of another colour only lets the search go on.
    for (int y = 0; y < first.height() && !tinted; ++y)
        for (int x = 0; x < first.width() && !tinted; ++x)
            if (first.pixelColor(x, y).alpha() == 255)
                tinted = first.pixelColor(x, y).rgb() == uikit::toQColor(theme().avatarTextColor()).rgb();
    EXPECT_TRUE(tinted);
    EXPECT_EQ(first.width(), 30 + 6) << "padded by 3 on each side";

    // Frame 0 is noted before the clock moves, so four steps give five entries and the last one
    // shows the wrap from frame 3 to 0.
    std::vector<std::size_t> seen{avatar.imageView().currentFrame()};
    for (int i = 0; i < 4; ++i) {
        // Steps one frame at a time: a single advance of a second would end on frame 0 again, as
        // if nothing had moved.
        queue().advance(250ms);
        seen.push_back(avatar.imageView().currentFrame());
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 0}));
}

TEST_F(RingAvatarTest, ChatBadgeFollowsTheChatStateOnlyWhenAsked) {
    QWidget window;
    window.resize(100, 100);
    // The window becomes the parent and deletes both avatars, hence plain new and no delete. They
    // share a position, which does no harm as only their properties are read, not pixels.
    auto* shown = new OLDAvatarView(true, 4);
    shown->setParent(&window);
    shown->move(30, 30);
    auto* hidden = new OLDAvatarView(false, 4);
    hidden->setParent(&window);
    hidden->move(30, 30);
    window.show();
    auto source = std::make_shared<StaticAvatarViewDataSource>("AB");
    shown->setDataSource(source);
    hidden->setDataSource(source);
    queue().drain();
    EXPECT_FALSE(shown->chatBadgeView()->hasIcon());
    EXPECT_EQ(shown->chatBadgeView()->backgroundColor().alpha(), 0);

    source->statePublisher().send(state(State::available, Chat::away));
    queue().drain();
    EXPECT_TRUE(shown->chatBadgeView()->hasIcon());
    EXPECT_EQ(shown->chatBadgeView()->backgroundColor(), uikit::toQColor(viewtest::kStatusYellow));
    EXPECT_FALSE(hidden->chatBadgeView()->hasIcon());
    EXPECT_EQ(hidden->chatBadgeView()->backgroundColor().alpha(), 0);

    source->statePublisher().send(state(State::available, Chat::dnd));
    queue().drain();
    EXPECT_EQ(shown->chatBadgeView()->backgroundColor(), uikit::toQColor(viewtest::kStatusOrange));
    // The badge is 20 wide and reaches 8 past the right edge of the 40 wide avatar and 4 above its
    // top, so x = 40 + 8 - 20 = 28.
    EXPECT_EQ(shown->chatBadgeView()->frameInTarget(), QRectF(40 + 8 - 20, -4, 20, 20));

    // Removing the source has to reset badge, ring and title at once; the queue is not drained
    // before the checks.
    shown->setDataSource(nullptr);
    EXPECT_FALSE(shown->chatBadgeView()->hasIcon());
    EXPECT_EQ(shown->chatBadgeView()->backgroundColor().alpha(), 0);
    EXPECT_EQ(shown->upperRingColor(), QColor(Qt::gray));
    EXPECT_EQ(shown->title(), "");
    source->statePublisher().send(state(State::onPhone, Chat::available));
    // Without this drain the checks below would pass even if the avatar were still subscribed, as
    // the update would just be waiting in the queue.
    queue().drain();
    EXPECT_EQ(shown->upperRingColor(), QColor(Qt::gray)) << "no updates from the old source";
    EXPECT_FALSE(shown->chatBadgeView()->hasIcon());
}

TEST_F(RingAvatarTest, PictureOverrideColourAndThemeChanges) {
    // A single colour survives scaling, and PNG is lossless, so the centre pixel can be compared
    // exactly further down.
    QImage face(64, 64, QImage::Format_ARGB32);
    face.fill(QColor(0, 128, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "PNG");
    auto picture = std::make_shared<const ImageData>(ImageData{{png.begin(), png.end()}, {}});

    OLDAvatarView avatar(false, 4);
    avatar.show();
    avatar.setDataSource(std::make_shared<StaticAvatarViewDataSource>("AB", picture));
    EXPECT_TRUE(avatar.imageView().isVisibleTo(&avatar));
    EXPECT_EQ(avatar.title(), "");
    EXPECT_EQ(pixel(avatar.grab().toImage(), 20, 20), QColor(0, 128, 255)) << "the picture in the circle";

    avatar.setOverrideBackgroundColor(QColor(Qt::red));
    EXPECT_NE(avatar.backgroundColor(), QColor(Qt::red)) << "shown at the next adjustVisibility";
    // The override is only stored by the setter; this call applies it.
    avatar.adjustVisibility();
    EXPECT_EQ(avatar.backgroundColor(), QColor(Qt::red));
    avatar.setOverrideBackgroundColor(std::nullopt);

    int taps = 0;
    avatar.setDidSelectBlock([&taps] { ++taps; });
    auto* button = avatar.findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    // click() emits its signal before it returns, so the tap can be counted without running an
    // event loop.
    button->click();
    EXPECT_EQ(taps, 1);

    OLDAvatarView initials(false, 4);
    initials.setDataSource(std::make_shared<StaticAvatarViewDataSource>("CD"));
    // No drain follows, so the avatar has to take the new colours within select, although it was
    // never shown.
    ThemeManager::shared().select(otherTheme());
    EXPECT_EQ(initials.titleColor(), uikit::toQColor(otherTheme()->avatarTextColor())) << "at once";
    EXPECT_EQ(initials.backgroundColor(), uikit::toQColor(otherTheme()->avatarTextBackroundColor()));
}

}  // namespace
