// The bubble of one item and the bubble selection list, offscreen: geometry
// of the bubble and its decorations for both alignments, texts, badge, and
// the list's rows, clicks and background.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>

#include "ViewTestSupport.h"
#include "framework/Avatar/StaticAvatarViewDataSource.h"
#include "framework/Theme/BaseTheme.h"
#include "framework/Views/AvatarViewProtocol.h"
#include "framework/Views/BubbleSelectionView.h"
#include "framework/Views/BubbleTextContentView.h"
#include "framework/Views/BubbleView.h"
#include "framework/Views/FullWidth.h"
#include "framework/Views/SharedViews.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace framework;
using viewtest::near;
using viewtest::pixel;

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so the pointer must not be deleted; the constant exists only to have the call made.
const auto* const kBubbleEnvironment = ::testing::AddGlobalTestEnvironment(new viewtest::GroupFolder);

// A picture given by its PNG bytes in a single colour, so that a pixel of the grabbed view tells
// whether it was drawn.
ImageRef pngImage(const QColor& color) { return std::make_shared<const ImageData>(ImageData{viewtest::png(color), {}}); }

// A bubble item whose answers are plain public fields. Tests change a field and then call
// refresh() on the view, because assigning a field notifies nobody.
class TestBubble final : public BubbleItem {
public:
    explicit TestBubble(int id = 0, BubbleItemAlignment alignment = BubbleItemAlignment::left)
        : id_(id), alignment_(alignment) {}
    int id() const { return id_; }
    std::string uniqueIdentifier() const override { return std::to_string(id_); }
    std::optional<Date> date() const override { return date_; }
    BubbleItemAlignment alignment() const override { return alignment_; }
    // A function of the theme and not a fixed colour, so the view can resolve it against whichever
    // theme applies when it draws. Title and badge are both expected in this red.
    ThemeColorPath color() const override { return [](const Theme& t) { return t.quorvinRed(); }; }
    std::optional<std::string> title() const override { return title_; }
    BubbleDetailContent detailContent() const override { return content_; }
    ImageRef statusImage() const override { return status_; }
    ThemeColorPath statusImageColor() const override { return color(); }
    AvatarDataSourceRef avatarDataSource() const override { return avatar_; }
    // Identity is the id alone: two items with the same id but different texts or badges count as
    // equal.
    bool isEqual(const BubbleItem& other) const override { return other.uniqueIdentifier() == uniqueIdentifier(); }
    platform::CurrentValueSubject<int64_t> badgeCount() const override { return badge_; }
    bool showChatStateLabel() const override { return false; }

    int id_;
    BubbleItemAlignment alignment_;
    std::optional<Date> date_;
    std::optional<std::string> title_;
    // The defaults describe a bare bubble: no date, title, text, status or avatar, and a badge of
    // 0, which is hidden.
    BubbleDetailContent content_ = BubbleEmptyContent{};
    ImageRef status_;
    AvatarDataSourceRef avatar_;
    platform::CurrentValueSubject<int64_t> badge_{0};
};

// An item with all side decorations but no text rows: a green status picture, an avatar and a
// badge of 3. The id is 1 for each call, so lists must set their own.
std::shared_ptr<TestBubble> decorated(BubbleItemAlignment alignment) {
    auto item = std::make_shared<TestBubble>(1, alignment);
    item->status_ = pngImage(Qt::green);
    item->avatar_ = std::make_shared<StaticAvatarViewDataSource>("AB");
    item->badge_.send(3);
    return item;
}

// A bubble view of `width` in a host of 400 x 120.
struct HostedBubble {
    // Must outlive the view, which is its child and is deleted along with it; that is why view is
    // a bare pointer that nobody deletes.
    QWidget host;
    BubbleView* view;
    HostedBubble(std::shared_ptr<BubbleItem> item, double width) {
        auto* layout = new QVBoxLayout(&host);
        // Without margins the view fills the host's full 400 pixels, which the side checks count
        // on.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new BubbleView(std::move(item), width, &host);
        layout->addWidget(view);
        host.resize(400, 120);
        host.show();
        // Applies the layout at once. Otherwise it would wait for the event loop, which does not
        // run here, and geometry read right after construction could be stale.
        layout->activate();
    }
};

class BubbleViewsTest : public viewtest::ViewTest {
protected:
    // The expected bubble colour, read from the current theme at the time of the call.
    static QColor fill() { return uikit::toQColor(ThemeManager::shared().current()->cellBackgroundColor()); }
};

TEST_F(BubbleViewsTest, LeftAndRightMirrorSideCornersStatusIconAndAvatarOffset) {
    struct Case {
        BubbleItemAlignment alignment;
        bool atTrailingSide;
        int innerEdgeOffset;  // from the bubble's left, where the avatar column is centred
        bool roundedLeft;
    };
    // The inner edge is the one facing the middle of the view. A left bubble of 200 has it at
    // offset 200, a right one at offset 0. In the 400 wide view the left bubble covers x 0 to 199
    // and the right one 200 to 399, so both inner edges lie at x = 200.
    const Case cases[] = {{BubbleItemAlignment::left, false, 200, false},
                          {BubbleItemAlignment::right, true, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atTrailingSide ? "right" : "left");
        HostedBubble hosted(decorated(c.alignment), 200);
        BubbleView& view = *hosted.view;
        const QRect r = view.bubbleRect();
        EXPECT_EQ(r.width(), 200);
        // Uses left plus width because QRect::right() is one less than that. For the right bubble
        // this gives 400 - (200 + 200) = 0.
        EXPECT_EQ(c.atTrailingSide ? view.rect().width() - (r.left() + r.width()) : r.left(), 0) << "outer spacer side";

        RoundedCorners* background = view.background();
        // Only the inner side is rounded, by 10; the corners on the view's outer edge stay square.
        EXPECT_EQ(background->tl(), c.roundedLeft ? 10 : 0);
        EXPECT_EQ(background->bl(), c.roundedLeft ? 10 : 0);
        EXPECT_EQ(background->tr(), c.roundedLeft ? 0 : 10);
        EXPECT_EQ(background->br(), c.roundedLeft ? 0 : 10);
        const QImage picture = view.grab().toImage();
        // One pixel at each top corner shows the shape as drawn: for the left bubble x = 0 must be
        // filled and x = 199 must not, for the right one x = 399 and x = 200.
        const int squareX = c.roundedLeft ? r.left() + r.width() - 1 : r.left();
        const int roundX = c.roundedLeft ? r.left() : r.left() + r.width() - 1;
        EXPECT_TRUE(near(pixel(picture, squareX, r.top()), fill()));
        EXPECT_FALSE(near(pixel(picture, roundX, r.top()), fill()));

        // Status icon at the outer edge, vertically centred.
        const QRect icon = view.statusIcon()->geometry();
        EXPECT_TRUE(view.statusIcon()->isVisibleTo(&view));
        EXPECT_EQ(icon.size(), QSize(20, 20));
        // The icon is 20 wide and flush with the outer edge: x = 0 on the left, x = 380 on the
        // right.
        EXPECT_EQ(c.atTrailingSide ? icon.left() + 20 : icon.left(), c.atTrailingSide ? r.left() + 200 : r.left());
        EXPECT_EQ(icon.center().y(), r.center().y());
        // Still green although the item's statusImageColor is red: a picture given by its bytes is
        // drawn in its own colours.
        EXPECT_TRUE(near(pixel(picture, icon.center().x(), icon.center().y()), Qt::green));

        // Avatar straddles the inner edge; the badge stands below it.
        QWidget* avatar = view.avatar();
        ASSERT_NE(avatar, nullptr);
        EXPECT_EQ(avatar->size(), QSize(44, 44));
        // Half of the avatar's 44 pixels lie on each side of the inner edge, so for either
        // alignment it starts at 200 - 22 = 178.
        EXPECT_EQ(avatar->x() + 22, r.left() + c.innerEdgeOffset);
        QLabel* badge = view.badge();
        ASSERT_TRUE(badge->isVisibleTo(&view));
        EXPECT_EQ(badge->text(), "3");
        // The badge is 20 wide and centred on the same edge, so it starts at 190.
        EXPECT_EQ(badge->x() + 10, r.left() + c.innerEdgeOffset);
        EXPECT_EQ(badge->y(), avatar->y() + 44 + 8);
        // Avatar, gap and badge form a column of 44 + 8 + 20 = 72 pixels, and the column as a
        // whole is centred, not the avatar. QRect::center() rounds down, hence the half pixel
        // added and the tolerance of 1.
        EXPECT_NEAR((avatar->y() + badge->y() + 20) / 2.0, r.center().y() + 0.5, 1.0) << "column centred";
        EXPECT_TRUE(near(pixel(picture, badge->x() + 10, badge->y() + 3),
                         uikit::toQColor(ThemeManager::shared().current()->quorvinRed())));
    }
}

// A chat message's status names its picture (no bytes): the view draws it.
TEST_F(BubbleViewsTest, AStatusPictureNamedByItsAssetIsDrawn) {
    auto item = std::make_shared<TestBubble>(1, BubbleItemAlignment::right);
    item->status_ = assetImage("vl_chat_gesendet_44h");
    HostedBubble hosted(item, 150);
    BubbleView& view = *hosted.view;
    ASSERT_TRUE(view.statusIcon()->isVisibleTo(&view));
    // Visibility alone would not show that the name was resolved to a picture; an unknown name
    // could leave an empty label.
    EXPECT_FALSE(view.statusIcon()->pixmap().isNull());
}

TEST_F(BubbleViewsTest, BareItemKeepsWidthAndMinimumHeightAndBadgeOnlyAboveZero) {
    auto item = std::make_shared<TestBubble>(1, BubbleItemAlignment::left);
    HostedBubble hosted(item, 150);
    BubbleView& view = *hosted.view;
    EXPECT_EQ(view.bubbleRect().width(), 150);
    // Even without any content the bubble is at least as high as an avatar.
    EXPECT_GE(view.bubbleRect().height(), 44);
    EXPECT_FALSE(view.dateLabel()->isVisibleTo(&view));
    EXPECT_FALSE(view.titleLabel()->isVisibleTo(&view));
    EXPECT_FALSE(view.textContentView()->isVisibleTo(&view));
    EXPECT_FALSE(view.statusIcon()->isVisibleTo(&view));
    EXPECT_EQ(view.avatar(), nullptr);
    EXPECT_TRUE(near(pixel(view.grab().toImage(), 75, view.bubbleRect().center().y()), fill()));

    // A negative count is hidden like zero, not shown as a number.
    for (int64_t count : {0, -2}) {
        item->badge_.send(count);
        view.refresh();
        EXPECT_FALSE(view.badge()->isVisibleTo(&view)) << count;
    }
    // A badge alone is still moved by half the avatar size past the inner edge.
    item->badge_.send(1);
    view.refresh();
    ASSERT_TRUE(view.badge()->isVisibleTo(&view));
    EXPECT_EQ(view.badge()->text(), "1");
    const QRect r = view.bubbleRect();
    // Alone, the 20 wide badge sits flush with the inner edge and is then moved out by 22: 150 -
    // 20 + 22 = 152. Under an avatar it would be centred on the edge instead.
    EXPECT_EQ(view.badge()->x(), r.left() + r.width() - 20 + 22);
    item->alignment_ = BubbleItemAlignment::right;
    view.refresh();
    const QRect mirrored = view.bubbleRect();
    EXPECT_EQ(mirrored.left() + mirrored.width(), view.rect().width());
    // The mirror image: the bubble starts at 400 - 150 = 250 and the badge at 250 - 22 = 228.
    EXPECT_EQ(view.badge()->x(), mirrored.left() - 22);

    // A narrow width holds against long content.
    item->title_ = std::string(200, 'W');
    view.refresh();
    hosted.host.layout()->activate();
    EXPECT_EQ(view.bubbleRect().width(), 150);
}

TEST_F(BubbleViewsTest, AvatarIsBoundToTheItemsSourceOnEveryRefresh) {
    auto item = decorated(BubbleItemAlignment::right);
    HostedBubble hosted(item, 200);
    BubbleView& view = *hosted.view;
    // The view hands out a plain QWidget; the cast reaches the avatar interface the same object
    // implements.
    auto* avatar = dynamic_cast<AvatarViewProtocol*>(view.avatar());
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->dataSource(), item->avatar_);
    EXPECT_TRUE(avatar->widget()->isVisibleTo(&view));

    const auto replaced = std::make_shared<StaticAvatarViewDataSource>("CD");
    item->avatar_ = replaced;
    view.refresh();
    // A new source is set on the existing avatar view. Code holding a pointer to that view
    // therefore stays valid across a refresh.
    EXPECT_EQ(view.avatar(), avatar->widget()) << "the same avatar view";
    EXPECT_EQ(avatar->dataSource(), replaced);

    item->avatar_ = nullptr;
    view.refresh();
    EXPECT_EQ(view.avatar(), nullptr);
    // Losing the source hides the avatar widget without destroying it, so the pointer taken
    // earlier may still be used here. view.avatar() reports null all the same.
    EXPECT_FALSE(avatar->widget()->isVisibleTo(&view));
    EXPECT_EQ(view.badge()->x(), view.bubbleRect().left() - 22) << "the badge alone keeps the offset";
}

TEST_F(BubbleViewsTest, TextRowsTakeTheirFontsColoursAndLineLimit) {
    auto item = std::make_shared<TestBubble>(1, BubbleItemAlignment::left);
    item->date_ = std::chrono::system_clock::now();
    item->title_ = "Ann";
    // Declared before the hosted view, so it outlives the closure that counts through a reference
    // to it.
    int colorCalls = 0;
    const std::string longText = "one two three four five six seven eight nine ten eleven twelve thirteen";
    item->content_ = BubbleTextDetailContent{
        longText, [] { return Font::preferred(TextStyle::body); },
        [&colorCalls] {
            ++colorCalls;
            return Color::rgb255(1, 2, 3);
        },
        std::nullopt};
    HostedBubble hosted(item, 160);
    BubbleView& view = *hosted.view;
    const ThemeRef theme = ThemeManager::shared().current();
    ASSERT_TRUE(view.dateLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.dateLabel()->palette().color(QPalette::WindowText), uikit::toQColor(theme->cellHintColor()));
    EXPECT_EQ(view.titleLabel()->text(), "Ann");
    // The title takes the item's own colour, the date above it the theme's hint colour.
    EXPECT_EQ(view.titleLabel()->palette().color(QPalette::WindowText), uikit::toQColor(theme->quorvinRed()));
    EXPECT_LE(view.dateLabel()->y(), view.titleLabel()->y());
    EXPECT_LE(view.titleLabel()->y(), view.textContentView()->y());
    EXPECT_EQ(view.titleLabel()->contentsMargins(), QMargins(4, 4, 4, 4));

    BubbleTextContentView* text = view.textContentView();
    EXPECT_EQ(text->text().toStdString(), longText);
    EXPECT_EQ(text->color(), QColor(1, 2, 3));
    EXPECT_GT(text->visibleLineCount(), 1) << "no limit";
    // Building, showing and laying out the bubble asks for the colour once; only a refresh asks
    // again.
    EXPECT_EQ(colorCalls, 1);

    // Takes a copy out of the variant, changes the limit and puts it back, so the closures stay
    // the same and only numberOfLines differs from the unlimited case.
    auto limited = std::get<BubbleTextDetailContent>(item->content_);
    limited.numberOfLines = 1;
    item->content_ = limited;
    view.refresh();
    hosted.host.layout()->activate();
    EXPECT_EQ(colorCalls, 2) << "closures asked on every refresh";
    // Read through the pointer taken before the refresh: the text view is reused, not replaced.
    EXPECT_EQ(text->visibleLineCount(), 1);
    EXPECT_LE(text->height(), text->fontMetrics().lineSpacing() + 8 + 1);
}

TEST_F(BubbleViewsTest, FullWidthWidensACentredStack) {
    QWidget parent;
    auto* stack = new QVBoxLayout(&parent);
    // A centred stack gives its children no more than the width they ask for. The filler is what
    // makes the stack span its parent; beside it the 50 wide widget stays narrow.
    stack->setAlignment(Qt::AlignHCenter);
    auto* filler = new FullWidth(&parent);
    auto* narrow = new QWidget(&parent);
    narrow->setFixedSize(50, 20);
    stack->addWidget(filler);
    stack->addWidget(narrow, 0, Qt::AlignHCenter);
    parent.resize(300, 100);
    parent.show();
    stack->activate();
    EXPECT_EQ(filler->width(), parent.contentsRect().width() - stack->contentsMargins().left() -
                                   stack->contentsMargins().right());
    // It takes width only. A filler with a height would push down the rows that follow it in a
    // list.
    EXPECT_EQ(filler->height(), 0);
}

class BubbleSelectionTest : public BubbleViewsTest {
protected:
    using View = BubbleSelectionView<TestBubble>;
    // Odd ids give left bubbles and even ids right ones, so a list with consecutive ids holds both
    // alignments.
    static std::vector<std::shared_ptr<TestBubble>> items(std::initializer_list<int> ids) {
        std::vector<std::shared_ptr<TestBubble>> out;
        for (int id : ids) {
            auto item = decorated(id % 2 ? BubbleItemAlignment::left : BubbleItemAlignment::right);
            item->id_ = id;
            out.push_back(item);
        }
        return out;
    }
    static QColor background(const ThemeRef& theme) { return uikit::toQColor(theme->defaultBackgroundColor()); }
};

TEST_F(BubbleSelectionTest, EmptyListIsTheFillerOverTheBackground) {
    View view({}, nullptr);
    // The default theme's ground is clear; an edition theme's is opaque.
    const ThemeRef theme = otherTheme();
    // A precondition for the pixel checks: over a transparent ground the grabbed colour would not
    // be the theme's.
    ASSERT_EQ(background(theme).alpha(), 255);
    ThemeModifier{theme}.body(&view);
    view.resize(300, 200);
    view.show();
    view.layout()->activate();
    EXPECT_EQ(view.rowCount(), 0);
    // The filler spans the whole 300, so the list has no side margins of its own.
    EXPECT_EQ(view.fullWidth()->width(), 300);
    const QImage picture = view.grab().toImage();
    const QColor ground = background(theme);
    // Two opposite corners and the middle, to catch a background that covers only part of the
    // view.
    for (QPoint p : {QPoint(0, 0), QPoint(150, 100), QPoint(299, 199)})
        EXPECT_TRUE(near(pixel(picture, p.x(), p.y()), ground)) << pixel(picture, p.x(), p.y()).name(QColor::HexArgb).toStdString() << " vs " << ground.name(QColor::HexArgb).toStdString();
}

TEST_F(BubbleSelectionTest, RowsAreCentredAtNineTenthsAndOneClickIsOneCallback) {
    std::vector<int> picked;
    auto list = items({1, 2, 3});
    View view(list, [&](const std::shared_ptr<TestBubble>& item) { picked.push_back(item->id()); });
    ThemeModifier{otherTheme()}.body(&view);
    view.resize(400, 600);
    view.show();
    view.layout()->activate();
    ASSERT_EQ(view.rowCount(), 3);
    // Starts at 0 because the filler above the first row has no height, which puts the first row
    // at y = 8.
    int previousBottom = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        BubbleSelectionRow* row = view.row(i);
        EXPECT_EQ(row->y(), previousBottom + 8) << "8 apart, after the filler";
        previousBottom = row->y() + row->height();
        EXPECT_GE(row->height(), 44);
        EXPECT_EQ(row->bubble()->item(), list[static_cast<std::size_t>(i)]);
        // bubbleRect() is relative to the bubble view; mapping its origin into the list makes the
        // rectangle comparable between rows.
        const QRect bubble = row->bubble()->bubbleRect().translated(row->bubble()->mapTo(&view, QPoint()));
        // Nine tenths of 400. The remaining 40 are split evenly, so the bubble starts at 20 for
        // both alignments, although the second row is a right one.
        EXPECT_EQ(bubble.width(), 360);
        EXPECT_EQ(bubble.left(), 20);
        EXPECT_NE(row->bubble()->avatar(), nullptr);
    }
    const QImage picture = view.grab().toImage();
    EXPECT_TRUE(near(pixel(picture, 200, 590), background(otherTheme()))) << "spacer below";

    BubbleSelectionRow* second = view.row(1);
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    // Exactly one entry: a press and release must not report the item twice.
    EXPECT_EQ(picked, std::vector<int>{2});
    QWidget* avatar = second->bubble()->avatar();
    // The avatar is a child lying over the row, so its centre is mapped to row coordinates. picked
    // keeps the first click, hence two entries afterwards.
    QTest::mouseClick(second, Qt::LeftButton, {}, avatar->mapTo(second, avatar->rect().center()));
    EXPECT_EQ(picked, (std::vector<int>{2, 2})) << "a click on the avatar is a click on the row";

    view.resize(600, 600);
    view.layout()->activate();
    // The width follows the view when it is resized: nine tenths of 600 is 540.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view.row(i)->bubble()->bubbleRect().width(), 540);
}

TEST_F(BubbleSelectionTest, BackgroundFollowsTheEnvironmentThemeAndRowsKeepTheirIds) {
    View view(items({1, 2}), nullptr);
    view.resize(300, 300);
    view.show();
    EditionThemeData data;
    data.id = "bubbleTest";
    data.name = "Bubble test";
    data.brandColor = Color::rgb255(10, 20, 30);
    data.defaultBackgroundColor = Color::rgb255(30, 60, 90);
    const ThemeRef other = std::make_shared<EditionTheme>(data);
    // If both themes had the same ground, the change checked below could not be seen.
    ASSERT_NE(background(other), background(otherTheme()));
    ThemeModifier{otherTheme()}.body(&view);
    // At a width of 300 the bubbles are 270 wide and start at x = 15, so x = 2 near the bottom
    // shows nothing but the background.
    EXPECT_TRUE(near(pixel(view.grab().toImage(), 2, 290), background(otherTheme())));
    // Applied to a view that already has a theme: the later one must win, for the ground as well
    // as for the bubbles inside the rows.
    ThemeModifier{other}.body(&view);
    view.refresh();
    QImage picture = view.grab().toImage();
    EXPECT_TRUE(near(pixel(picture, 2, 290), background(other)));
    EXPECT_EQ(view.row(0)->bubble()->background()->color(), uikit::toQColor(other->cellBackgroundColor()));

    // The row of id 2, second in the old list and first in the new one.
    BubbleSelectionRow* kept = view.row(1);
    auto next = items({2, 5});
    view.setItems(next);
    ASSERT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.row(0), kept) << "the row of id 2 stays";
    // The row widget is reused because the id matches, but it must show the new object: next[0] is
    // a different item that merely shares the id 2.
    EXPECT_EQ(kept->bubble()->item(), next[0]);
    // Counted right after setItems, with no event loop in between, so the dropped row must have
    // left the widget tree by the time the call returns.
    EXPECT_EQ(view.findChildren<BubbleSelectionRow*>().size(), 2u) << "the row of id 1 went";
}

}  // namespace
