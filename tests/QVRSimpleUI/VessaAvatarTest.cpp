/*
 * Draws the avatar view into an image and samples single pixels to check its outline, colours,
 * flags and text. The view reads everything from a shared model, so a test sets the model first
 * and renders afterwards, with a new view for each image. Separate tests check the model's
 * announcements and the flag outline without drawing anything.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <memory>

#include "VessaAvatar/VessaAvatarModel.h"
#include "VessaAvatar/VessaAvatarView.h"
#include "uikit/OffscreenApp.h"

namespace vessaavatar {
namespace {

// Compares each channel, alpha included, so a transparent pixel does not pass for an opaque
// colour. Samples close to a smoothed edge pass a wider tolerance than the default.
bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

class VessaAvatar : public ::testing::Test {
protected:
    void SetUp() override { uikit::OffscreenApp::instance(); }
    QImage render(int w, int h) {
        VessaAvatarView view(model);
        view.resize(w, h);
        QImage image(w, h, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared first. Rendering without the
        // window background flag then leaves what the view does not paint transparent, which the
        // corner checks depend on.
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // Whether any pixel of the rectangle is darker than mid grey.
    static bool hasDarkPixel(const QImage& image, QRect area) {
        // QRect's bottom and right are the last pixels inside, hence the inclusive limits. The
        // alpha test is needed because a transparent pixel has grey value 0 and would otherwise
        // count as dark.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128 && qAlpha(image.pixel(x, y)) > 200) return true;
        return false;
    }
    std::shared_ptr<VessaAvatarModel> model = std::make_shared<VessaAvatarModel>();
};

TEST(VessaAvatarModel, InitialValuesAnnouncementsAndChatStates) {
    VessaAvatarModel model;
    EXPECT_EQ(model.phoneState.get(), VessaPhoneState::unAvailable);
    EXPECT_FALSE(model.image.get());
    EXPECT_FALSE(model.initials.get());
    EXPECT_FALSE(model.chatState.get());
    EXPECT_FALSE(model.isDndActive.get());
    int announced = 0;
    std::vector<bool> dnd;
    // This subscription gets no value at the start, so two sets give a count of 2, even though the
    // second one repeats the same value.
    auto a = model.objectWillChange().sink([&](bool) { ++announced; });
    // A property's publisher sends its current value on subscription and does not drop repeats:
    // false first, then true twice.
    auto b = model.isDndActive.publisher().sink([&](bool v) { dnd.push_back(v); });
    model.isDndActive.set(true);
    model.isDndActive.set(true);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(dnd, (std::vector<bool>{false, true, true}));
    std::vector<VessaPhoneState> states;
    auto c = model.phoneState.publisher().sink([&](VessaPhoneState s) { states.push_back(s); });
    EXPECT_EQ(states, std::vector<VessaPhoneState>{VessaPhoneState::unAvailable});

    EXPECT_EQ(chatStateFromRawValue("dnd"), VessaChatState::dnd);
    // Text that matches no state, the empty one included, gives no value instead of a default.
    EXPECT_FALSE(chatStateFromRawValue("Online"));
    EXPECT_FALSE(chatStateFromRawValue(""));
}

TEST_F(VessaAvatar, SquaredCornerAndColourPerPhoneState) {
    struct Case {
        VessaPhoneState state;
        QColor colour;
        QPoint squared;  // a corner pixel filled only when that corner is squared
    };
    // This point equals none of the four sampled corners, so all of them have to be transparent
    // for that state.
    const QPoint none(-1, -1);
    const std::vector<Case> cases{
        {VessaPhoneState::available, QColor(122, 187, 65), {1, 38}},
        {VessaPhoneState::onPhone, QColor(208, 44, 31), {1, 1}},
        {VessaPhoneState::unAvailable, QColor(91, 100, 108), {38, 38}},
        {VessaPhoneState::ringing, QColor(249, 219, 82), {38, 1}},
        {VessaPhoneState::queuePause, QColor(37, 87, 201), {38, 38}},
        {VessaPhoneState::alienUser, QColor(172, 176, 179), none},
    };
    for (const auto& c : cases) {
        model->phoneState.set(c.state);
        const QImage image = render(40, 40);
        // Each sample lies about 26 pixels from the centre of a 40 pixel square, outside the round
        // shape of radius 20. It is painted only where the corner is squared; for available that
        // is (1, 38), at the bottom left.
        for (QPoint corner : {QPoint(1, 1), QPoint(38, 1), QPoint(1, 38), QPoint(38, 38)}) {
            const QColor got = image.pixelColor(corner);
            if (corner == c.squared) EXPECT_TRUE(near(got, c.colour)) << static_cast<int>(c.state);
            else EXPECT_EQ(got.alpha(), 0) << static_cast<int>(c.state) << " " << corner.x() << "," << corner.y();
        }
        EXPECT_TRUE(near(image.pixelColor(20, 1), c.colour));  // the 2 px ring
    }
}

TEST_F(VessaAvatar, DiscOf36InASquareAndCapsuleWhenWider) {
    // An empty text keeps the disc blank. Unset initials would draw a dark mark in it and could
    // spoil the samples.
    model->initials.set(std::string());
    const QImage square = render(40, 40);
    // A disc of 36 in a square of 40 covers 2 to 38, so 3 and 37 are just inside it.
    EXPECT_TRUE(near(square.pixelColor(20, 3), Qt::white));
    EXPECT_TRUE(near(square.pixelColor(3, 20), Qt::white));
    EXPECT_TRUE(near(square.pixelColor(37, 20), Qt::white));
    EXPECT_TRUE(near(square.pixelColor(20, 0), QColor(91, 100, 108), 60));

    // The disc sits in the last 40 pixels, from 60 to 100, and itself covers 62 to 98. Sample 63
    // is therefore white, while 40 shows the state colour.
    const QImage capsule = render(100, 40);
    EXPECT_TRUE(near(capsule.pixelColor(50, 1), QColor(91, 100, 108)));   // flat top of the capsule
    EXPECT_TRUE(near(capsule.pixelColor(40, 20), QColor(91, 100, 108)));  // left of the disc
    EXPECT_TRUE(near(capsule.pixelColor(80, 20), Qt::white));             // disc in the right-hand square
    EXPECT_TRUE(near(capsule.pixelColor(63, 20), Qt::white));
    EXPECT_EQ(capsule.pixelColor(1, 1).alpha(), 0);
}

TEST_F(VessaAvatar, FlagsAtTheirCentres) {
    model->initials.set(std::string());
    model->isDndActive.set(true);
    model->chatState.set(VessaChatState::online);
    model->isRedirectionActive.set(true);
    const QImage image = render(100, 40);
    // A flag is a third of the height, about 13.3 pixels. The samples below fall at (66, 4), (93,
    // 6) and (65, 30), in three corners of the right-hand square.
    const double S = 40.0 / 3;
    // Sample inside each flag away from its white mark.
    EXPECT_TRUE(near(image.pixelColor(int(60 + S / 2), int(S * 0.3)), QColor(208, 44, 31), 40));
    EXPECT_TRUE(near(image.pixelColor(int(100 - S / 2), int(S / 2)), QColor(122, 187, 65), 40));
    EXPECT_TRUE(near(image.pixelColor(int(60 + S * 0.4), int(40 - S * 0.7)), QColor(37, 87, 201), 40));
    // These two icons are not drawn above, so they are only checked for being loadable.
    EXPECT_FALSE(flagImage("status_chat_icon_away").isNull());
    EXPECT_FALSE(flagImage("status_chat_icon_dnd").isNull());
}

TEST_F(VessaAvatar, HashWithoutInitialsNothingForEmptyInitials) {
    const QRect disc(10, 10, 20, 20);
    EXPECT_TRUE(hasDarkPixel(render(40, 40), disc));
    model->initials.set(std::string());
    EXPECT_FALSE(hasDarkPixel(render(40, 40), disc));
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    // Picture and initials are both set, and the picture wins at the centre.
    model->initials.set(std::string("AB"));
    model->image.set(picture);
    EXPECT_TRUE(near(render(40, 40).pixelColor(20, 20), Qt::blue));
}

TEST_F(VessaAvatar, TapCallsTheCurrentBlock) {
    VessaAvatarView view(model);
    view.resize(40, 40);
    // A click without a block has to do nothing. The block is set after the view was made, so the
    // view has to look it up at the time of the click.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    int taps = 0;
    model->didSelectBlock = [&] { ++taps; };
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);
}

TEST(VessaAvatarFlagPath, SquareCornersOnlyWhereListed) {
    using P = VessaAvatarFlag::FlagPosition;
    // The corner is listed twice to show that a duplicate does not change the outline.
    const auto path = VessaAvatarFlag{{P::topRight, P::topRight}}.path(QSizeF(40, 40));
    EXPECT_TRUE(path.contains(QPointF(39, 1)));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    EXPECT_FALSE(path.contains(QPointF(39, 39)));
    // With no corner listed both ends are round: (99, 1) is about 27 from the end's centre at (80,
    // 20), beyond the radius of 20.
    const auto capsule = VessaAvatarFlag{}.path(QSizeF(100, 40));
    EXPECT_TRUE(capsule.contains(QPointF(50, 0.5)));
    EXPECT_FALSE(capsule.contains(QPointF(99, 1)));
    EXPECT_NEAR(capsule.boundingRect().width(), 100, 0.01);
}

}  // namespace
}  // namespace vessaavatar
