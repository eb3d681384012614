// The waiting overlay, the icon label, the counter badge and the keyed
// label with its styles, offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>

#include "SceneTestSupport.h"
#include "app/Views/BadgeView.h"
#include "app/Views/IconLabel.h"
#include "app/Views/KeyedLabel.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace std::chrono_literals;

class SharedLabels : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        // Static for the same reason as the application's lifetime: the path set below stays in
        // the environment for the whole run.
        static auto folder = testsupport::TempDir::create("sharedlabels");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
};

TEST_F(SharedLabels, TheIndicatorCoversTheWindowAndBlocksClicksBelow) {
    uikit::ViewController screen;
    auto* layout = new QVBoxLayout(&screen);
    auto* below = new QPushButton("Below");
    layout->addWidget(below);
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&clicks] { ++clicks; });
    screen.resize(600, 400);
    screen.show();
    // Lets the layout place the button, whose geometry picks the click position further down.
    QApplication::processEvents();

    auto* indicator = new app::ModalActivityIndicatorViewController;
    app::ModalActivityIndicatorViewController::present(screen, indicator);
    QApplication::processEvents();
    EXPECT_TRUE(indicator->label()->text().isEmpty());
    EXPECT_EQ(indicator->blurView()->size(), QSize(160, 160));
    EXPECT_EQ(indicator->blurView()->geometry().center(), indicator->rect().center());
    EXPECT_TRUE(indicator->indicator()->isAnimating());
    const QRect labelBefore = indicator->label()->geometry();
    EXPECT_EQ(labelBefore.size(), QSize(150, 40));
    // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first row below
    // it: the label touches the indicator without a gap.
    EXPECT_EQ(labelBefore.top(), indicator->indicator()->geometry().bottom() + 1);
    indicator->label()->setText("Saving");
    QApplication::processEvents();
    EXPECT_EQ(indicator->label()->geometry(), labelBefore) << "text set later keeps the layout";

    // Over the whole window; a click outside the square does not reach below.
    auto* overlay = uikit::Presentation::of(indicator);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), screen.rect());
    // mouseClick delivers to the widget it is given, whatever lies on top. childAt therefore looks
    // up the topmost widget at that point first. The point is near the button's left edge, while
    // the centred 160 square in a width of 600 starts only at x = 220.
    QTest::mouseClick(screen.childAt(below->geometry().topLeft() + QPoint(2, 2)), Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(screen.childAt(below->geometry().topLeft() + QPoint(2, 2))->window(), &screen);
    // Together with the line above: what covers the button is another widget in the same window,
    // not a window of its own.
    EXPECT_NE(screen.childAt(below->geometry().topLeft() + QPoint(2, 2)), below);

    // Dismissed by the caller; the safety timer later finds nothing.
    auto safety = app::ModalActivityIndicatorViewController::dismissIfAlive(indicator);
    screen.dismiss();
    // Destroys the dismissed indicator now, so that the safety closure below really runs against
    // an object that is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(uikit::Presentation::of(below), nullptr);
    // The closure was made while the indicator lived and runs after its deletion, so it must
    // notice that and do nothing.
    safety();
    // The count goes from 0 to 1, which also confirms that the earlier click never arrived.
    QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SharedLabels, TheSafetyTimerDismissesAnIndicatorStillShown) {
    uikit::ViewController screen;
    screen.resize(400, 300);
    screen.show();
    auto* indicator = new app::ModalActivityIndicatorViewController;
    app::ModalActivityIndicatorViewController::present(screen, indicator);
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching freed memory.
    QPointer<app::ModalActivityIndicatorViewController> weak(indicator);
    // The closure is called directly in place of a timer, so the test does not wait.
    app::ModalActivityIndicatorViewController::dismissIfAlive(indicator)();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_FALSE(weak);
    EXPECT_EQ(screen.presentedViewController(), nullptr);
}

// Its side of 10 differs from the expected icon sides, 12 beside text and 30 alone, so a layout
// that used the image's own size would fail.
QImage squareImage() {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

TEST_F(SharedLabels, IconLabelPlacesTheIconByTextAndIconAlignment) {
    app::IconLabel label;
    QFont font = label.font();
    font.setPointSizeF(12);
    label.setFont(font);
    label.setText("Hello");
    const QSizeF size(200, 30);
    // S is the expected icon side, equal to the point size set above, and D the gap between icon
    // and text.
    const double S = 12, D = 5;
    // Measured with the label's own font, since text widths differ between machines.
    const double w = label.fontMetrics().horizontalAdvance("Hello");

    // No icon: a plain label.
    EXPECT_FALSE(label.layoutFor(size).icon.has_value());

    struct Case {
        Qt::Alignment alignment;
        app::IconLabel::IconAlignment icon;
        double iconX;
        std::optional<double> textX;  // none: the text rectangle of the remaining width
    };
    // Width of text, gap and icon as one block. If w were 30, B would be 47: right aligned with
    // the icon on the left, the icon starts at 153 and the text at 170; centred, they start at
    // 76.5 and 93.5.
    const double B = w + D + S;
    const Case cases[] = {
        {Qt::AlignLeft, app::IconLabel::IconAlignment::left, 0, S + D},
        {Qt::AlignLeft, app::IconLabel::IconAlignment::right, 200 - S, std::nullopt},
        {Qt::AlignRight, app::IconLabel::IconAlignment::left, 200 - B, 200 - B + S + D},
        {Qt::AlignRight, app::IconLabel::IconAlignment::right, 200 - S, std::nullopt},
        {Qt::AlignHCenter, app::IconLabel::IconAlignment::left, (200 - B) / 2, (200 - B) / 2 + S + D},
        {Qt::AlignHCenter, app::IconLabel::IconAlignment::right, (200 - B) / 2 + w + D, std::nullopt},
    };
    for (const auto& c : cases) {
        label.setAlignment(c.alignment | Qt::AlignVCenter);
        label.setIcon(app::IconLabel::Icon{squareImage(), c.icon});
        const auto layout = label.layoutFor(size);
        ASSERT_TRUE(layout.icon.has_value());
        // One unit of tolerance, because w is a whole number while the positions are fractional.
        EXPECT_NEAR(layout.icon->x(), c.iconX, 1.0) << int(c.alignment) << " " << int(c.icon);
        EXPECT_DOUBLE_EQ(layout.icon->width(), S);
        EXPECT_DOUBLE_EQ(layout.icon->y(), (30 - S) / 2);
        ASSERT_TRUE(layout.text.has_value());
        if (c.textX) {
            EXPECT_NEAR(layout.text->x(), *c.textX, 1.0);
        } else {
            // With the icon on the right the text gets the same rectangle for every alignment: 200
            // - 12 - 5 = 183 wide, starting at 0.
            EXPECT_EQ(*layout.text, QRectF(0, 0, 200 - S - D, 30));
        }
    }

    // The icon alone: centred, as large as the shorter side.
    label.setText("");
    auto alone = label.layoutFor(size);
    // The side is min(200, 30) = 30 and x is (200 - 30) / 2 = 85. The icon set by the last case,
    // aligned right, is still in place, so that setting has no effect without text.
    EXPECT_EQ(*alone.icon, QRectF(85, 0, 30, 30));
    EXPECT_FALSE(alone.text.has_value());
    label.resize(200, 30);
    label.show();
    // Rendering brings pending layout up to date before the image view's geometry is read.
    label.grab();
    EXPECT_EQ(label.iconImageView()->geometry(), QRect(85, 0, 30, 30));

    // Removing the icon: the image goes and the label draws as a plain one.
    label.setIcon(std::nullopt);
    EXPECT_FALSE(label.iconImageView()->hasImage());
    EXPECT_FALSE(label.layoutFor(size).icon.has_value());
}

TEST_F(SharedLabels, BadgeCountsCapAndFitTheirText) {
    app::BadgeView badge;
    // 999 is the last count written out and 1000 the first one capped.
    const std::pair<int, const char*> shown[] = {{7, "7"}, {999, "999"}, {1000, "999+"}, {25000, "999+"}};
    for (const auto& [count, text] : shown) {
        badge.setCount(count);
        EXPECT_FALSE(badge.isHidden()) << count;
        EXPECT_EQ(badge.text(), text);
    }
    const QSize text = badge.fontMetrics().size(Qt::TextSingleLine, badge.text());
    // The badge still holds "999+" from the loop. The margins are totals for both sides, and half
    // the height as radius gives round ends.
    EXPECT_EQ(badge.size(), QSize(text.width() + 16, text.height() + 6));
    EXPECT_DOUBLE_EQ(badge.cornerRadius(), badge.height() / 2.0);
    for (int count : {0, -3}) {
        // Makes the badge visible again first, so that being hidden must come from the count under
        // test and not from the previous round.
        badge.setCount(7);
        badge.setCount(count);
        EXPECT_TRUE(badge.isHidden()) << count;
    }
}

TEST_F(SharedLabels, BadgesFollowTheTheme) {
    // Both exist before the theme changes, so colours taken once at construction would not pass
    // for both themes.
    app::BadgeView one, two;
    const auto previous = framework::ThemeManager::shared().current();
    for (const auto& theme : {framework::DavirazizuThemes::all()[3], framework::DavirazizuThemes::all()[0]}) {
        framework::ThemeManager::shared().select(theme);
        for (auto* badge : {&one, &two}) {
            EXPECT_EQ(badge->backgroundColor(), uikit::toQColor(theme->badgeBackgroundColor()));
            EXPECT_EQ(badge->textColor(), uikit::toQColor(theme->badgeTextColor()));
        }
    }
    // The manager is shared by the whole process; later tests get back the theme they would have
    // had.
    framework::ThemeManager::shared().select(previous);
}

// Finds a part by object name inside the label's current body; null if there is no body or the
// style made no such part.
QLabel* keyedPart(app::KeyedLabel& label, const char* name) {
    return label.body() ? label.body()->findChild<QLabel*>(name) : nullptr;
}

TEST_F(SharedLabels, KeyedLabelsTakeTheNearestStyle) {
    const auto theme = framework::DavirazizuThemes::all()[3];
    // root holds plain and outer, outer holds carded and inner, and inner holds innerLabel. So the
    // three labels have no, one and two styled ancestors.
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* plain = new app::KeyedLabel("Waiting", "3");
    layout->addWidget(plain);
    auto* outer = new QWidget;
    auto* outerLayout = new QVBoxLayout(outer);
    auto* carded = new app::KeyedLabel("Agents", "12");
    outerLayout->addWidget(carded);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    auto* innerLabel = new app::KeyedLabel("Longest waiting time", "1:05");
    innerLayout->addWidget(innerLabel);
    outerLayout->addWidget(inner);
    layout->addWidget(outer);
    app::KeyedLabelStyleModifier{app::AnyKeyedLabelStyle(app::CardStyleKeyedLabelStyle(80, theme))}.apply(outer);
    // Differs from the outer style in having no fixed width. If the outer one won for innerLabel,
    // its card would be 86 wide whatever its text.
    app::KeyedLabelStyleModifier{app::AnyKeyedLabelStyle(app::CardStyleKeyedLabelStyle(std::nullopt, theme))}.apply(inner);
    root.show();
    QApplication::processEvents();

    // No style: key with a colon above the value, both centred.
    ASSERT_NE(keyedPart(*plain, "keyLabel"), nullptr);
    EXPECT_EQ(keyedPart(*plain, "keyLabel")->text(), "Waiting:");
    EXPECT_EQ(keyedPart(*plain, "valueLabel")->text(), "3");
    EXPECT_LT(keyedPart(*plain, "keyLabel")->y(), keyedPart(*plain, "valueLabel")->y());
    EXPECT_TRUE(keyedPart(*plain, "keyLabel")->alignment() & Qt::AlignHCenter);
    // The card style names its body, so an empty name shows that no card was used here.
    EXPECT_EQ(plain->body()->objectName(), "");

    // The outer card: 80 points plus 3 of padding on each side.
    EXPECT_EQ(carded->body()->objectName(), "keyedLabelCard");
    EXPECT_EQ(carded->body()->width(), 86);
    const QImage card = carded->body()->grab().toImage();
    // Sampled in the middle of row 2, inside the padding of 3, where no text can cover the
    // background.
    EXPECT_EQ(QColor(card.pixel(card.width() / 2, 2)).rgb(), uikit::toQColor(theme->cellBackgroundColor()).rgb());
    EXPECT_NE(QColor(card.pixel(0, 0)).rgb(), uikit::toQColor(theme->cellBackgroundColor()).rgb())
        << "rounded corners leave the corner pixel outside the card";

    // The inner card without a fixed width: its longer line plus 6.
    ASSERT_EQ(innerLabel->body()->objectName(), "keyedLabelCard");
    const int longer = std::max(keyedPart(*innerLabel, "keyLabel")->sizeHint().width(),
                                keyedPart(*innerLabel, "valueLabel")->sizeHint().width());
    // The wider of the key and value lines decides, plus 3 of padding on each side.
    EXPECT_EQ(innerLabel->body()->width(), longer + 6);
}

// No fixture, as only strings are compared and no widget is made.
TEST(KeyedLabelLog, NumbersInTheirDecimalForm) {
    // A whole number keeps one decimal in the log, while the displayed text is passed on
    // unchanged, including the comma in the next case.
    EXPECT_EQ(app::keyedLabelLogText(3, "3"), "3.0 -> 3");
    EXPECT_EQ(app::keyedLabelLogText(2.5, "2,5"), "2.5 -> 2,5");
    EXPECT_EQ(app::keyedLabelLogText(65, "1:05"), "65.0 -> 1:05");
}

}  // namespace
