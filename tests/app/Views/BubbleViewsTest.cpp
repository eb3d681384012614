// The bubble and its parts offscreen: the wrapper's measure and layout, the
// cell's badge, subscriptions, alignment and clicks, text bubbles with their
// links and cards, call and voicemail entries as bubbles, the chat bubble
// view, and the voicemail player on a fake audio backend.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QFontMetricsF>
#include <QTcpServer>
#include <QTest>

#include <malloc.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "BubbleTestSupport.h"
#include "SceneTestSupport.h"
#include "DazErerKit/UUID.h"
#include "app/Models/Anruf/EntryBubbleActions.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Util/Extensions/EntryBubbleActionMakers.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCollectionViewCell.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleTextDetailContentView.h"
#include "app/Views/ChatBubbleView.h"
#include "app/Util/FormattedCallDuration.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Avatar/StaticAvatarViewDataSource.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "framework/Views/SharedViews.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace std::chrono_literals;
using apptest::bubble;
using apptest::textContent;
using framework::BubbleItemAlignment;
using Appearance = framework::BubbleCollectionViewCellAppearance;
using Part = app::BubbleCellWrapperViewViews;

// The expected values in these tests are computed from the same fonts, padding and constants that
// the views use, so the checks hold whatever fonts the machine has. VoicePlayer further down
// derives from this fixture and adds the fake audio players.
class BubbleViews : public apptest::SceneFixture {
protected:
    // Runs once per suite, and again for VoicePlayer, which inherits it. The function-local static
    // makes both suites share one folder and keeps it until the process ends. The variable is set
    // before the application object is created, so whatever starts up with it already sees the
    // test folder.
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("bubbleviews");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    // The three short helpers are the terms of the sums below: the wrapper's padding, the default
    // avatar width and the width of the status column. They read the constants at run time, so a
    // changed constant moves both the expectation and the view.
    static double p() { return app::BubbleCellWrapperView::padding(); }
    static double A() { return framework::AvatarConstants::defaultSize().width; }
    static double s() { return Appearance::statusViewWidth; }
    // Gives the size that word-wrapped text takes at the given width. The rectangle is 1e7 high,
    // so height never limits the result and only the width makes lines wrap.
    static QSizeF text(const std::string& t, const QFont& font, double width) {
        return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e7), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                                QString::fromStdString(t)).size();
    }
    const app::BubbleContentType& textType = app::bubbleContentType(app::BubbleContentKind::text);
};

// --- the wrapper -------------------------------------------------------------------------

TEST_F(BubbleViews, TheWrapperMeasuresEachPartAsDrawnAndStacksThemWithPadding) {
    // The width left for a part is the cell's 400 less the wrapper's horizontal inset and less the
    // strip kept free for the avatar. The inset is taken from a plain bubble and used for the
    // dated and titled ones as well.
    const double W = 400;
    const double w = W - app::BubbleCellWrapperView::horizontalInset(*bubble("x")) - (A() + Appearance::bubbleToAvatarMargin);
    const QFont& dateFont = Appearance::dateLabelFont();

    // A date and nothing else: date + 2p high, its width with the icon room.
    auto dateOnly = bubble("d", 10);
    // The date label's text is optional and present here because the bubble was made with a time.
    // The expectation measures the formatted string itself, so it does not depend on the date
    // format.
    const auto dateText = *framework::dateLabelText(*dateOnly);
    const QSizeF date = text(dateText, dateFont, w);
    const auto measured = app::BubbleCellWrapperView::size(*dateOnly, textType, W);
    EXPECT_DOUBLE_EQ(measured.height(), date.height() + 2 * p());
    // The font's point size plus 5 is added to the text width although this test sets no icon on
    // the item: the room counts as soon as there is a date.
    EXPECT_DOUBLE_EQ(measured.width(),
                     app::BubbleCellWrapperView::horizontalInset(*dateOnly) + date.width() + dateFont.pointSizeF() + 5);

    // Without a date: p, then each part that counts with p after it.
    auto titled = bubble("t");
    titled->heading = "A title";
    titled->content = textContent("Hello there");
    // Title and body are measured with different fonts, so a part measured with the other's font
    // would show up in the sum below.
    const QSizeF title = text("A title", Appearance::titleLabelFont(), w);
    const QSizeF body = text("Hello there", uikit::toQFont(framework::Font::preferred(framework::TextStyle::body)), w);
    // Two parts make three paddings: one on top and one after each part. The absent date and the
    // chat-state line that is off add neither height nor padding.
    EXPECT_DOUBLE_EQ(app::BubbleCellWrapperView::size(*titled, textType, W).height(),
                     p() + title.height() + p() + body.height() + p());
    // A missing part can be reported in two ways. Without a date the size is nullopt, while the
    // chat-state line that is off gives an empty size of 0 by 0. Code that sums the parts has to
    // leave out the padding for both.
    EXPECT_EQ(app::BubbleCellWrapperView::partSize(Part::dateLabel, *titled, textType, w), std::nullopt);

    // The chat-state line: nothing while off, one line of its font and p while on.
    EXPECT_EQ(app::BubbleCellWrapperView::partSize(Part::chatStateView, *titled, textType, w), QSizeF(0, 0));
    titled->chatState = true;
    // Any short text will do here, as the height of a single line comes from the font and not from
    // the letters. Only the height of this size is used.
    const QSizeF line = text("ABC", Appearance::chatStateLabelFont(), w);
    EXPECT_DOUBLE_EQ(app::BubbleCellWrapperView::size(*titled, textType, W).height(),
                     p() + title.height() + p() + line.height() + p() + body.height() + p());

    // Every part: p + date + p + title + p + chat state + p + content + p.
    titled->when = dateOnly->when;
    // Four parts make five paddings. The time is copied from the dated bubble so that the date
    // height measured above can be used again.
    EXPECT_DOUBLE_EQ(app::BubbleCellWrapperView::size(*titled, textType, W).height(),
                     p() + date.height() + p() + title.height() + p() + line.height() + p() + body.height() + p());
    // The parts are numbered from 0 in stacking order, so 3 is the content and the last one. An
    // index past it gives nullopt instead of a made-up part, which lets a loop over the parts end
    // there.
    EXPECT_EQ(app::bubbleCellWrapperViewViews(3), Part::contentView);
    EXPECT_EQ(app::bubbleCellWrapperViewViews(4), std::nullopt);
}

TEST_F(BubbleViews, TheStatusColumnStandsOutsideAndOnlyTheInnerCornersRound) {
    app::BubbleCellWrapperView wrapper(textType);
    auto right = bubble("r", 5);
    right->side = BubbleItemAlignment::right;
    right->avatar = std::make_shared<framework::StaticAvatarViewDataSource>("AB");
    right->status = framework::assetImage("vl_chat_44h");
    right->icon = framework::assetImage("vl_lock_44h");
    right->content = textContent("Hi");
    // The height is rounded up because a widget has whole pixels; rounding down could cut off the
    // last part. The wrapper is narrower than the 400 given to the measure, and the checks below
    // use its real width and height.
    const QSizeF size = app::BubbleCellWrapperView::size(*right, textType, 400);
    wrapper.resize(300, static_cast<int>(std::ceil(size.height())));
    wrapper.update(right);
    const double H = wrapper.height(), W = wrapper.width();
    // For a right bubble the status column is at the outer right edge, one padding in from the
    // edge, and as high as the wrapper less a padding above and below.
    EXPECT_EQ(wrapper.statusView()->geometry(), QRectF(W - p() - s(), p(), s(), H - 2 * p()).toRect());
    // The avatar's centre lies on the inner edge, so half of it covers the bubble. The labels
    // start after that half and the padding, rounded down to a whole pixel.
    EXPECT_EQ(wrapper.dateLabel()->x(), static_cast<int>(std::floor(p() + A() / 2))) << "half an avatar on the inner side";
    // The inner side of a right bubble is its left side. The outer corners stay square, and the
    // date's icon is on the inner side too.
    EXPECT_EQ(wrapper.roundedCorners(), app::BubbleCorner::topLeft | app::BubbleCorner::bottomLeft);
    ASSERT_TRUE(wrapper.dateLabel()->icon());
    EXPECT_EQ(wrapper.dateLabel()->icon()->alignment, app::IconLabel::IconAlignment::left);
    EXPECT_EQ(wrapper.titleLabel()->geometry(), QRect()) << "a part the item lacks takes no room";

    // The same wrapper is filled again, now with a left bubble, so every value that depends on the
    // side has to be set anew and not just on first use.
    auto left = bubble("l", 5);
    left->icon = right->icon;
    left->content = textContent("Hi");
    wrapper.update(left);
    EXPECT_EQ(wrapper.statusView()->geometry(), QRectF(p(), p(), s(), H - 2 * p()).toRect());
    // On the left the labels start behind the status column: padding, column, padding. That is
    // where the two paddings in the sum come from.
    EXPECT_EQ(wrapper.dateLabel()->x(), static_cast<int>(s() + 2 * p()));
    EXPECT_EQ(wrapper.roundedCorners(), app::BubbleCorner::topRight | app::BubbleCorner::bottomRight);
    EXPECT_EQ(wrapper.dateLabel()->icon()->alignment, app::IconLabel::IconAlignment::right);

    // A null item empties the wrapper: no rounded corners, labels and status hidden, chat-state
    // text cleared and the date's icon removed. Without this a wrapper waiting for reuse would
    // keep parts of its last item.
    wrapper.update(nullptr);
    EXPECT_EQ(wrapper.roundedCorners(), 0u);
    EXPECT_TRUE(wrapper.dateLabel()->isHidden());
    EXPECT_TRUE(wrapper.titleLabel()->isHidden());
    EXPECT_TRUE(wrapper.statusView()->isHidden());
    EXPECT_TRUE(wrapper.chatStateLabel()->text().isEmpty());
    EXPECT_FALSE(wrapper.dateLabel()->icon());
}

// --- the cell --------------------------------------------------------------------------

struct TapRecorder : QObject, app::BubbleCollectionCellDelegate {
    // Taps are kept in order with their kind in front, so one comparison shows both which handler
    // ran and that no other tap came with it.
    std::vector<std::string> taps;
    void didSingleTap(QWidget*, const std::shared_ptr<framework::BubbleItem>& item) override {
        taps.push_back("single " + item->uniqueIdentifier());
    }
    void didDoubleTap(QWidget*, const std::shared_ptr<framework::BubbleItem>& item) override {
        taps.push_back("double " + item->uniqueIdentifier());
    }
};

TEST_F(BubbleViews, TheBadgeFollowsTheShownItemOnlyAndShowsAtMost999Plus) {
    app::BubbleCollectionViewCell cell(textType);
    cell.resize(400, 100);
    auto item = bubble("a", 1);
    cell.update(item, nullptr, nullptr);
    // The limits are on both sides of each change: 0 and -1 hide the badge, 1 shows it, 999 is
    // still written out, and 1000 is the first count shown as 999+.
    const struct {
        int64_t count;
        bool shown;
        QString text;
    } cases[] = {{0, false, {}}, {-1, false, {}}, {1, true, "1"}, {999, true, "999"}, {1000, true, "999+"}, {25000, true, "999+"}};
    for (const auto& c : cases) {
        item->badge.send(c.count);
        // A sent count reaches the cell only when the queued work has run, so the queue is drained
        // before each look at the badge.
        drain();
        // isVisibleTo asks whether the badge would show if the cell did. The cell itself is never
        // shown in this test, so isVisible would be false for every count.
        EXPECT_EQ(cell.badge()->isVisibleTo(&cell), c.shown) << c.count;
        if (c.shown) {
            EXPECT_EQ(cell.badge()->text(), c.text) << c.count;
        }
    }

    // Reused for another item: a value of the old one no longer arrives.
    cell.prepareForReuse();
    // The second item has sent no count, so a visible badge could only come from the 7 sent by the
    // first one. The subscriber count shows that the old subscription is gone and not just
    // ignored.
    auto other = bubble("b", 2);
    cell.update(other, nullptr, nullptr);
    item->badge.send(7);
    drain();
    EXPECT_FALSE(cell.badge()->isVisibleTo(&cell));
    EXPECT_EQ(item->badge.subscriberCount(), 0u);
}

// An item that signals its changes, showing `text`.
std::shared_ptr<apptest::TestBubbleItem> changingBubble(std::string id, int minutes, std::string text) {
    auto item = bubble(std::move(id), minutes);
    // The signal carries no value; it only says that something changed. The cell has to read the
    // item again to learn what, which is why the tests set the new content before they send.
    item->change = platform::CurrentValueSubject<std::monostate>(std::monostate{});
    item->content = textContent(std::move(text));
    return item;
}

TEST_F(BubbleViews, AChangeSignalRedrawsOnlyTheCurrentItemsBubble) {
    app::BubbleCollectionViewCell cell(textType);
    cell.resize(400, 100);
    auto item = changingBubble("a", 1, "first");
    cell.update(item, nullptr, nullptr);
    // The cast holds because the cell was built with the text type. The pointer stays good after
    // the cell is reused below, as the content view belongs to the wrapper and is filled again for
    // the next item.
    auto* content = static_cast<app::BubbleTextDetailContentView*>(cell.wrapper()->bubbleContentView());
    drain();
    EXPECT_EQ(content->detailLabelView()->text(), "first");

    // Content first, signal second: in the other order the redraw could read the old text.
    item->content = textContent("second");
    item->change->send(std::monostate{});
    drain();
    EXPECT_EQ(content->detailLabelView()->text(), "second");

    // Reused: the old item's signal no longer redraws.
    auto other = bubble("b", 2);
    other->content = textContent("other");
    cell.prepareForReuse();
    cell.update(other, nullptr, nullptr);
    // The old item gets new content and signals again after the cell has moved on. If its
    // subscription had survived, the redraw would replace the text of the item now shown.
    item->content = textContent("third");
    item->change->send(std::monostate{});
    drain();
    EXPECT_EQ(content->detailLabelView()->text(), "other");
}

// The item changes (on another thread) right after the cell read it, before
// the cell observes it: the change still redraws the bubble.
TEST_F(BubbleViews, AChangeWhileTheCellReadsItsItemIsNotLost) {
    app::BubbleCollectionViewCell cell(textType);
    cell.resize(400, 100);
    auto item = changingBubble("a", 1, "sent");
    // The hook runs in the gap between reading and observing. It captures the item by reference
    // because a captured copy of the shared pointer would make the item own itself and never be
    // freed.
    item->afterRead = [&] {
        item->content = textContent("failed");
        item->change->send(std::monostate{});
    };
    // No further signal follows this call, so "failed" can only appear if the cell notices a
    // change that came before its observation began.
    cell.update(item, nullptr, nullptr);
    drain();
    auto* content = static_cast<app::BubbleTextDetailContentView*>(cell.wrapper()->bubbleContentView());
    EXPECT_EQ(content->detailLabelView()->text(), "failed");
}

TEST_F(BubbleViews, TheFreeStripAndTheAvatarStandOnTheInnerSide) {
    app::BubbleCollectionViewCell cell(textType);
    cell.resize(400, 100);
    // The free strip is as wide as an avatar plus its margin to the bubble. It moves from one side
    // of the cell to the other with the bubble's alignment.
    const double a = A() + Appearance::bubbleToAvatarMargin;
    auto left = bubble("l", 1);
    left->avatar = std::make_shared<framework::StaticAvatarViewDataSource>("L");
    cell.update(left, nullptr, nullptr);
    EXPECT_EQ(cell.leftConstant(), 0);
    // The right constant is negative because it is an offset from the cell's right edge inwards.
    // The left one is measured from the left edge and is positive for a right bubble, so a
    // mixed-up sign would push the bubble out of the cell.
    EXPECT_EQ(cell.rightConstant(), -a);
    EXPECT_EQ(cell.wrapper()->geometry(), QRectF(0, 0, 400 - a, 100).toRect());
    const QRect avatar = cell.avatar()->widget()->geometry();
    // Dividing by 2.0 keeps the half pixel of an odd width, which integer division would drop.
    EXPECT_DOUBLE_EQ(avatar.left() + avatar.width() / 2.0, cell.wrapper()->width())
        << "the avatar's centre on the bubble's inner (right) edge";
    EXPECT_EQ(avatar.top(), static_cast<int>(p()));
    EXPECT_TRUE(cell.avatar()->widget()->isVisibleTo(&cell));

    auto right = bubble("r", 1);
    // This item has no avatar source. The strip stays free all the same, so bubbles with and
    // without an avatar line up, but the avatar widget left by the previous item has to be hidden.
    right->side = BubbleItemAlignment::right;
    cell.prepareForReuse();
    cell.update(right, nullptr, nullptr);
    EXPECT_EQ(cell.leftConstant(), a);
    EXPECT_EQ(cell.wrapper()->geometry().left(), static_cast<int>(a));
    EXPECT_FALSE(cell.avatar()->widget()->isVisibleTo(&cell)) << "no data source, no avatar";
    // Updated without a reset in between: the avatar comes back from the update alone.
    cell.update(left, nullptr, nullptr);
    EXPECT_TRUE(cell.avatar()->widget()->isVisibleTo(&cell));

    // The identifier is made of the content kind and the avatar style. Cells that differ in either
    // get different identifiers, so a text cell is not handed out for a voice item or for another
    // style.
    EXPECT_EQ(app::BubbleCollectionViewCell::reuseIdentifier(textType, framework::AvatarStyle::vessa),
              "textCellReuseIdentifier_vessa");
    EXPECT_EQ(app::BubbleCollectionViewCell::reuseIdentifier(app::bubbleContentType(app::BubbleContentKind::voice),
                                                             framework::AvatarStyle::quorvin),
              "voiceCellReuseIdentifier_quorvin");
}

TEST_F(BubbleViews, ASingleClickCountsAfterTheDoubleClickIntervalAndADoubleClickNeverAsSingle) {
    app::BubbleCollectionViewCell cell(textType);
    cell.resize(400, 100);
    cell.show();
    auto delegate = std::make_unique<TapRecorder>();
    auto item = bubble("a", 1);
    // The recorder is passed for both arguments; it is a delegate and also a QObject. Items are
    // only named in taps when a delegate is given, and the other tests pass null for both.
    cell.update(item, delegate.get(), delegate.get());
    const auto interval = std::chrono::milliseconds(QApplication::doubleClickInterval());

    QTest::mouseClick(cell.wrapper(), Qt::LeftButton, {}, QPoint(30, 30));
    // Time is advanced by hand, without waiting: first to 1 ms before the interval ends, then to 1
    // ms after it. The tap must be reported between those two points.
    drainer->advance(interval - 1ms);
    EXPECT_TRUE(delegate->taps.empty()) << "a second click may still come";
    drainer->advance(2ms);
    EXPECT_EQ(delegate->taps, (std::vector<std::string>{"single a"}));

    delegate->taps.clear();
    // A simulated double click includes an ordinary first click, which starts the wait for a
    // single tap. The double click has to cancel that wait. Two full intervals pass before the
    // check, so a forgotten single tap would have been recorded by then.
    QTest::mouseDClick(cell.wrapper(), Qt::LeftButton, {}, QPoint(30, 30));
    drainer->advance(interval * 2);
    EXPECT_EQ(delegate->taps, (std::vector<std::string>{"double a"}));

    // A click right after counts again; a delegate that went away hears nothing.
    delegate->taps.clear();
    QTest::mouseClick(cell.wrapper(), Qt::LeftButton, {}, QPoint(30, 30));
    drainer->advance(interval * 2);
    EXPECT_EQ(delegate->taps, (std::vector<std::string>{"single a"}));
    // The recorder is destroyed while the cell still refers to it. There is nothing left to check
    // afterwards; the test passes if the click and the wait end without a call into the freed
    // object.
    delegate.reset();
    QTest::mouseClick(cell.wrapper(), Qt::LeftButton, {}, QPoint(30, 30));
    drainer->advance(interval * 2);
}

// --- text bubbles and links ---------------------------------------------------------------

TEST_F(BubbleViews, TextBubblesMeasureLinesAndAddTheCardForLinksWithPreviewsOn) {
    const QFont body = uikit::toQFont(framework::Font::preferred(framework::TextStyle::body));
    const QSizeF two = text("Hi", body, 300);
    EXPECT_EQ(app::BubbleTextDetailContentView::size(300, textContent("Hi")), two);
    // The link stays in the text and the card's fixed height of 280 is added below it. With
    // previews off, in the next check, the same text takes its own height alone.
    EXPECT_DOUBLE_EQ(app::BubbleTextDetailContentView::size(300, textContent("Hi https://example.org", true)).height(),
                     text("Hi https://example.org", body, 300).height() + 280);
    EXPECT_DOUBLE_EQ(app::BubbleTextDetailContentView::size(300, textContent("Hi https://example.org", false)).height(),
                     text("Hi https://example.org", body, 300).height());
    // A text that is nothing but one link, apart from blanks around it, is replaced by the card:
    // 280 and no text line. An address without a scheme counts as a link here too.
    EXPECT_DOUBLE_EQ(app::BubbleTextDetailContentView::size(300, textContent(" www.example.org  \n", true)).height(), 280);
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "line\n";
    // The last argument limits the lines: ten are given, two are measured. The expectation uses
    // the line spacing because the limit counts whole lines.
    EXPECT_DOUBLE_EQ(app::BubbleTextDetailContentView::size(300, textContent(ten, false, 2)).height(),
                     QFontMetricsF(body).lineSpacing() * 2);
    // Content of another kind measures as nothing, so a text view asked about the wrong item takes
    // no room.
    EXPECT_EQ(app::BubbleTextDetailContentView::size(300, framework::BubbleEmptyContent{}), QSizeF(0, 0));
}

TEST_F(BubbleViews, TheCardShowsTheHttpsLinkAndATapOpensOnlyWebLinks) {
    std::vector<QUrl> opened;
    // The opener is one setting shared by the labels. The replacement refers to a local vector, so
    // the earlier opener is kept here and put back at the end of the test.
    auto previous = app::DataDetectionLabel::urlOpener();
    app::DataDetectionLabel::urlOpener() = [&opened](const QUrl& url) { opened.push_back(url); };
    // A server on loopback that a fetch of the card would reach.
    QTcpServer server;
    // No port is named, so the system picks a free one. The link below is built from that port and
    // would really lead to this server.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString local = QStringLiteral("http://127.0.0.1:%1/page").arg(server.serverPort());

    app::LinkLabelWrapper wrapper;
    wrapper.resize(300, 400);
    wrapper.show();
    // The plain http link comes first in the text, so the check that follows shows that https wins
    // over the order in the text.
    wrapper.setText("see " + local + " or https://example.org/x");
    ASSERT_TRUE(wrapper.mainURL());
    EXPECT_EQ(wrapper.mainURL()->toString(), "https://example.org/x") << "https first";
    ASSERT_NE(wrapper.preview(), nullptr);
    EXPECT_EQ(wrapper.preview()->host(), "example.org");
    EXPECT_EQ(wrapper.preview()->height(), 280);

    // Previews off: no card, and nothing is fetched either way.
    wrapper.setEnableLinkPreview(false);
    wrapper.setText(local);
    EXPECT_EQ(wrapper.preview(), nullptr);
    QApplication::processEvents();
    // A real wait, as a connection would come through the network stack and not through the test's
    // own clock. 100 ms gives it time to arrive on loopback.
    QTest::qWait(100);
    EXPECT_FALSE(server.hasPendingConnections()) << "no connection for a shown link";

    // A link after an emoji: exactly its characters are marked, its last one hits.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80 ");
    wrapper.setText(emoji + "https://example.org/y");
    auto* label = wrapper.dataDetectionLabel();
    label->resize(300, 60);
    ASSERT_EQ(label->links().size(), 1u);
    // The start counts UTF-16 units, as QString does: the emoji takes two and the blank one, so
    // the link starts at 3. Counting UTF-8 bytes would give 5 and counting code points 2, and
    // either would mark the wrong characters.
    EXPECT_EQ(label->links()[0].start, emoji.size());
    EXPECT_EQ(label->links()[0].text, "https://example.org/y");
    const QFontMetricsF metrics(label->font());
    // The width of everything before the final y, plus 2 pixels, is a point inside that last
    // letter. If the marked range ended one character early, the click there would miss the link.
    const double lastCharacter = metrics.horizontalAdvance(emoji + "https://example.org/") + 2;
    const QPoint onLink(static_cast<int>(lastCharacter), static_cast<int>(metrics.height() / 2));
    ASSERT_TRUE(label->link(onLink));
    QTest::mouseClick(label, Qt::LeftButton, {}, onLink);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://example.org/y");

    // Other schemes are not opened; "www." opens as https.
    EXPECT_EQ(app::DataDetectionLabel::openableUrl("file:///etc/passwd"), std::nullopt);
    EXPECT_EQ(app::DataDetectionLabel::openableUrl("smb://host/share"), std::nullopt);
    EXPECT_EQ(app::DataDetectionLabel::openableUrl("www.example.org")->toString(), "https://www.example.org");
    wrapper.setText("file:///etc/passwd");
    label->resize(300, 60);
    // The click lands 10 pixels into the line, on the file address. The count stays at the 1 from
    // the click before.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, static_cast<int>(metrics.height() / 2)));
    EXPECT_EQ(opened.size(), 1u);
    app::DataDetectionLabel::urlOpener() = previous;
}

TEST_F(BubbleViews, TheCardCacheIsBounded) {
    app::LinkLabelWrapper wrapper;
    // Each turn uses a host of its own, so each text needs a new card and the 20 extra ones have
    // to push older ones out. The cache is shared by the wrappers, and cards left by earlier tests
    // do not change the final count.
    for (std::size_t i = 0; i < app::LinkLabelWrapper::kCardCacheLimit + 20; ++i)
        wrapper.setText(QStringLiteral("https://host%1.example/").arg(i));
    EXPECT_EQ(app::LinkLabelWrapper::cachedCardCount(), app::LinkLabelWrapper::kCardCacheLimit);
}

// --- call and voicemail entries ------------------------------------------------------------

// A contact with one label for every number; counts how often it is asked.
class LabelledContact final : public framework::Contact {
public:
    explicit LabelledContact(std::string label = "mobile") : label_(std::move(label)) {}
    std::string uniqueIdentifier() const override { return "labelled"; }
    framework::PersonNameComponents nameComponents() const override { return {}; }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override { return {}; }
    framework::PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
    std::string sortString() const override { return {}; }
    void setSortString(std::string) override {}
    std::optional<std::string> company() const override { return std::nullopt; }
    // The number is ignored and the same label returned for each. The counter is mutable because
    // the lookup is const, and it lets a test tell a kept result from a new lookup.
    std::optional<std::string> getLabelValueForNumber(std::string_view) const override {
        ++asked;
        return label_;
    }
    mutable int asked = 0;

private:
    std::string label_;
};

// The handle "0301234567" and the display number "030 1234567" differ on purpose, so a test can
// see which one was used. The start time counts from the clock's epoch.
app::CallItem::Ptr callEntry(std::string id, app::CallItem::Status status, double duration, std::string name = "Ann",
                             std::chrono::seconds at = 1000s) {
    return std::make_shared<app::CallItem>(std::move(id), status, std::move(name), duration, "0301234567",
                                           app::CallItem::Clock::time_point(at), std::nullopt, std::nullopt, false,
                                           false, false, std::string("030 1234567"));
}

TEST_F(BubbleViews, CallEntriesTellStatusDurationAndNumberInTheirColoursAndImages) {
    using framework::L10n;
    using S = app::CallItem::Status;
    const auto theme = framework::ThemeManager::shared().current();
    // Duration decides more than the text. An outgoing call of 0 seconds has no duration and gets
    // the declined image, one of 95 seconds has both a duration and the outgoing image. An unknown
    // status shows no duration even though 40 is given, and its image is red while its text is
    // not.
    const struct {
        S status;
        double duration;
        std::string text;
        BubbleItemAlignment side;
        std::string image;
        framework::Color textColor, imageColor;
    } cases[] = {
        {S::missed, 0, L10n::missedCall(), BubbleItemAlignment::left, "vl_call_incoming_44h", theme->statusRedColor(),
         theme->statusRedColor()},
        {S::outgoing, 95, L10n::outgoingCall() + ", " + app::formattedCallDuration(95), BubbleItemAlignment::right,
         "vl_call_outgoing_44h", theme->primaryTextColor(), theme->cellItemColor()},
        {S::outgoing, 0, L10n::outgoingCall(), BubbleItemAlignment::right, "vl_decline_call_44h",
         theme->primaryTextColor(), theme->cellItemColor()},
        {S::incoming, 30, L10n::incomingCall() + ", 30 " + L10n::seconds(), BubbleItemAlignment::left,
         "vl_accept_call_44h", theme->primaryTextColor(), theme->cellItemColor()},
        {S::unknown, 40, L10n::otherCall(), BubbleItemAlignment::left, "vl_call_incoming_44h", theme->primaryTextColor(),
         theme->statusRedColor()},
    };
    for (const auto& c : cases) {
        auto call = callEntry("1", c.status, c.duration);
        EXPECT_EQ(call->callDescription(), c.text);
        EXPECT_EQ(call->detailText(), c.text + "\n030 1234567") << "an unknown number: two lines";
        EXPECT_EQ(call->alignment(), c.side);
        EXPECT_EQ(call->statusImage()->assetName, c.image);
        // The entry gives a function from theme to colour, not a fixed colour, so it is called
        // with the current theme here and follows a change of theme.
        EXPECT_EQ(call->color()(*theme), c.textColor);
        EXPECT_EQ(call->statusImageColor()(*theme), c.imageColor);
        const auto detail = call->detailContent();
        // The content is a reference into the variant, so the variant is held in a variable of its
        // own. std::get throws if the entry returned another kind of content.
        const auto& content = std::get<framework::BubbleTextDetailContent>(detail);
        EXPECT_EQ(content.text, call->detailText());
        EXPECT_EQ(content.color(), c.textColor);
        EXPECT_FALSE(content.enableLinkPreview);
        EXPECT_FALSE(call->showChatStateLabel());
        EXPECT_FALSE(call->title());
    }
    // The table above takes its expected texts from the same translations as the entry and would
    // pass with any wording. This line pins the English text itself.
    EXPECT_EQ("Missed call", L10n::missedCall()) << "reads as written English";
    // 95 seconds are 1 minute 35, shown as 2 minutes: the value is rounded, not cut off.
    EXPECT_EQ(app::formattedCallDuration(95), "2 minutes");

    // A number with a label in its contact: description, label, number.
    auto labelled = callEntry("2", S::incoming, 0);
    labelled->calculatedContactStore().setContact(std::make_shared<LabelledContact>());
    EXPECT_EQ(labelled->detailText(), L10n::incomingCall() + "\nmobile\n030 1234567");

    // The same contact and date make the same bubble; another date does not.
    EXPECT_TRUE(callEntry("3", S::missed, 0)->isEqual(*callEntry("4", S::outgoing, 9)));
    EXPECT_FALSE(callEntry("3", S::missed, 0)->isEqual(*callEntry("3", S::missed, 0, "Ann", 2000s)));
}

// A history list measures each bubble at every width and draws it at every
// layout: the call's contact is resolved once, not at each of them, and a
// contact handed in later or resolved again by the timeline is shown.
TEST_F(BubbleViews, ACallBubbleResolvesItsContactOnceForEveryMeasureAndDraw) {
    using S = app::CallItem::Status;
    auto call = callEntry("5", S::incoming, 0);
    auto counted = std::make_shared<LabelledContact>("work");
    call->calculatedContactStore().setContact(counted);
    const auto& type = app::bubbleContentType(call->detailContent());
    // The results are thrown away; the calls are there to make the entry build its text. One width
    // comes twice, as a list measures again at a width it has already had.
    for (double width : {300.0, 420.0, 640.0, 300.0}) app::BubbleCellWrapperView::size(*call, type, width);
    app::BubbleCollectionViewCell cell(type);
    cell.update(call, nullptr, nullptr);
    for (int width : {320, 480, 700}) {
        cell.resize(width, 120);
        QApplication::processEvents();
    }
    EXPECT_TRUE(call->isEqual(*call));
    // One lookup covers the call for the content type, four measures, three layouts and the
    // comparison of the entry with itself. A lookup in any of these steps would raise the count.
    EXPECT_EQ(counted->asked, 1);
    EXPECT_EQ(call->detailText(), framework::L10n::incomingCall() + "\nwork\n030 1234567");

    // A contact handed in replaces the kept result, so the next text shows "home". That text asks
    // the new contact once, and makeContact, which resolves anew, asks it a second time: 2 in all.
    auto other = std::make_shared<LabelledContact>("home");
    call->calculatedContactStore().setContact(other);
    EXPECT_EQ(call->detailText(), framework::L10n::incomingCall() + "\nhome\n030 1234567");
    EXPECT_EQ(call->makeContact(), other);
    EXPECT_EQ(other->asked, 2) << "the timeline's resolving asks again";
}

TEST_F(BubbleViews, CallEntryActionsDeleteCallBackAndCopyTheDisplayNumber) {
    std::vector<std::pair<std::string, QWidget*>> dialled;
    std::vector<std::string> copied;
    // The services stand in for dialling and the clipboard, so running the actions leaves no trace
    // outside the two vectors.
    app::EntryActionServices services;
    services.dial = [&dialled](const std::string& number, QWidget* from) { dialled.emplace_back(number, from); };
    services.setClipboardText = [&copied](const std::string& text) { copied.push_back(text); };
    auto call = callEntry("7", app::CallItem::Status::missed, 0);
    const auto actions = app::callItemActions(call, services);
    using framework::MessageAction;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0]->title(), framework::L10n::delete_());
    EXPECT_EQ(actions[0]->actionType(), MessageAction::ActionType::itemDeletion);
    // Deletion is offered on a long press only and may not run directly, while calling back runs
    // on a single press. A tap on the bubble therefore cannot delete the entry.
    EXPECT_EQ(actions[0]->triggerTypes(), std::vector{MessageAction::TriggerType::longPress});
    EXPECT_FALSE(actions[0]->allowDirectExecution());
    EXPECT_EQ(actions[1]->title(), framework::L10n::call());
    EXPECT_EQ(actions[1]->triggerTypes(), std::vector{MessageAction::TriggerType::singlePress});
    EXPECT_TRUE(actions[1]->allowDirectExecution());
    EXPECT_EQ(actions[2]->actionType(), MessageAction::ActionType::pasteBoardActions);

    std::vector<MessageAction::MessageActionOutcome> outcomes;
    auto record = [&outcomes](MessageAction::MessageActionOutcome o) { outcomes.push_back(o); };
    QWidget screen;
    actions[1]->action()(&screen, nullptr, record);
    actions[2]->action()(&screen, nullptr, record);
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0].first, "0301234567") << "the handle, not the display number";
    EXPECT_EQ(dialled[0].second, &screen);
    EXPECT_EQ(copied, (std::vector<std::string>{"030 1234567"})) << "the display number, not the handle";
    // A released entry: the delete completes at once and sends nothing.
    call.reset();
    actions[0]->action()(&screen, nullptr, record);
    // One outcome for each of the three actions run: call, copy and delete. An action that never
    // reported would leave its caller waiting, so the count matters as much as the value.
    EXPECT_EQ(outcomes, std::vector<MessageAction::MessageActionOutcome>(3, MessageAction::MessageActionOutcome::noReloadneeded));

    // Installed, the entries offer them; without makers none.
    auto entry = callEntry("8", app::CallItem::Status::incoming, 1);
    // The makers are shared by the whole process, so they are emptied here first and again at the
    // end to leave later tests none. The entry exists before the makers are installed and still
    // offers three actions, so they are looked up when asked for.
    app::EntryBubbleActions::install({}, {});
    EXPECT_TRUE(entry->actions().empty());
    app::installEntryBubbleActions(services);
    EXPECT_EQ(entry->actions().size(), 3u);
    app::EntryBubbleActions::install({}, {});
}

TEST_F(BubbleViews, VoicemailsAreLeftAudioBubblesEqualByIdOnly) {
    auto voicemail = std::make_shared<app::QVVoiceMail>();
    voicemail->id = 7;
    voicemail->time = app::QVVoiceMail::Clock::time_point(5000s);
    // The fixture sets no read state: a new voicemail is unread and its text red until
    // setUnread(false).
    voicemail->setDuration(65.9);
    const auto theme = framework::ThemeManager::shared().current();
    EXPECT_EQ(voicemail->uniqueIdentifier(), "voicemail_7");
    EXPECT_EQ(voicemail->alignment(), BubbleItemAlignment::left);
    EXPECT_EQ(voicemail->date(), voicemail->time);
    EXPECT_EQ(voicemail->statusImage()->assetName, "vl_voicemail_44h");
    EXPECT_EQ(voicemail->color()(*theme), theme->statusRedColor());
    voicemail->setUnread(false);
    EXPECT_EQ(voicemail->color()(*theme), theme->primaryTextColor());
    const auto content = std::get<std::shared_ptr<framework::AudioContent>>(voicemail->detailContent());
    // The bubble's audio content is the voicemail itself, not a copy, so what the player reports
    // back reaches the stored entry. The cast gives the address of its AudioContent part, which is
    // what the content pointer holds.
    EXPECT_EQ(content.get(), static_cast<framework::AudioContent*>(voicemail.get()));
    EXPECT_EQ(app::bubbleContentKind(voicemail->detailContent()), app::BubbleContentKind::voice);

    auto twin = std::make_shared<app::QVVoiceMail>();
    twin->id = 7;
    // The twin has neither time nor duration, so a match can only come from the id.
    EXPECT_TRUE(voicemail->isEqual(*twin));
    twin->id = 8;
    EXPECT_FALSE(voicemail->isEqual(*twin));
    // Checked in both directions, since each class has its own comparison. A call with the same
    // number as its id is still not equal to a voicemail.
    EXPECT_FALSE(voicemail->isEqual(*callEntry("7", app::CallItem::Status::missed, 0)));
    EXPECT_FALSE(callEntry("7", app::CallItem::Status::missed, 0)->isEqual(*voicemail));
}

// --- the chat bubble view ----------------------------------------------------------------

TEST_F(BubbleViews, TheChatBubbleIsFixedWideAndRoundsOnlyItsInnerSide) {
    // The view puts the content inside its bubble; mapTo further down needs the bubble to be an
    // ancestor of it. As a child widget it is then deleted together with the view.
    auto* content = new QWidget;
    content->setFixedSize(40, 10);
    app::ChatBubbleView right({BubbleItemAlignment::right, 200, 10, 50, true, false, 1}, content);
    right.resize(500, 80);
    right.show();
    QApplication::processEvents();
    EXPECT_EQ(right.bubble()->width(), 200);
    // QRect::right() is the last pixel inside, left + width - 1, so the right edge of a view 500
    // wide is 499.
    EXPECT_EQ(right.bubble()->geometry().right(), 499) << "at the right";
    // The flags true and false round one of the two inner corners; the other three stay at 0. The
    // left bubble below has both flags true and gets two rounded corners.
    EXPECT_EQ(right.bubble()->tl(), 10);
    EXPECT_EQ(right.bubble()->bl(), 0);
    EXPECT_EQ(right.bubble()->tr(), 0);
    EXPECT_EQ(right.bubble()->br(), 0);
    const QRect inBubble(content->mapTo(right.bubble(), QPoint(0, 0)), content->size());
    EXPECT_EQ(inBubble.left(), app::ChatBubbleView::kContentPadding) << "at the leading edge";
    // One pixel of difference is allowed, because centring in whole pixels can round either way.
    EXPECT_NEAR(inBubble.center().y(), right.bubble()->rect().center().y(), 1) << "centred in its minimum height";

    app::ChatBubbleView left({BubbleItemAlignment::left, 150, 10, 20, true, true, 0.5}, new QWidget);
    left.resize(500, 80);
    left.show();
    QApplication::processEvents();
    EXPECT_EQ(left.bubble()->geometry().left(), 0);
    EXPECT_EQ(left.bubble()->width(), 150);
    EXPECT_EQ(left.bubble()->tr(), 10);
    EXPECT_EQ(left.bubble()->br(), 10);
    EXPECT_EQ(left.bubble()->tl(), 0);
    // The opacity of 0.5 is multiplied with the alpha the theme colour already has and does not
    // replace it. The tolerance covers the limited precision in which colours store alpha.
    EXPECT_NEAR(left.bubble()->color().alphaF(),
                uikit::toQColor(framework::ThemeManager::shared().current()->cellBackgroundColor()).alphaF() * 0.5, 0.01);
}

// --- the voicemail player -----------------------------------------------------------------

class VoicePlayer : public BubbleViews {
protected:
    // The fake backend keeps a record of each player made, in order. Tests read from it what was
    // played, and set the position or length that the view will be told.
    apptest::FakeAudioPlayers players;
    std::shared_ptr<apptest::TestAudioContent> audio = std::make_shared<apptest::TestAudioContent>();
    // Completes one of the loads the view has started; at() throws if no such load was requested.
    // The drain afterwards lets the bytes reach the view before the test goes on.
    void deliver(std::vector<std::uint8_t> bytes, std::size_t which = 0) {
        audio->pending.at(which)(std::move(bytes), std::nullopt);
        drain();
    }
};

TEST_F(VoicePlayer, PlaysPausesSeeksAndMarksReadOnlyAfterAWholePlayback) {
    app::BubbleAudioDetailContentView view;
    auto* player = view.audioPlayerView();
    // Two lengths are in play: the one the content announces, shown before any player exists, and
    // the one the player itself reports. They are equal here and differ in later tests.
    audio->length = 65.9;
    players.length = 65.9;
    view.fillWithContent(std::shared_ptr<framework::AudioContent>(audio));
    EXPECT_EQ(player->startTimeLabel()->text(), "0:00");
    // Seconds are cut off, not rounded: 65.9 becomes 1:05 and a slider range of 65.
    EXPECT_EQ(player->endTimeLabel()->text(), "1:05");
    EXPECT_EQ(player->playerSlider()->maximum(), 65);
    EXPECT_EQ(app::BubbleAudioDetailContentView::size(123, {}), QSizeF(123, 50));

    player->playPauseButtonDidPress();
    EXPECT_TRUE(players.made.empty()) << "no audio yet: play does nothing";
    // Delivery alone makes no player. It is created by the next press, which is why exactly one
    // exists after it.
    deliver({1, 2, 3});
    player->playPauseButtonDidPress();
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_TRUE(players.made[0]->playing);
    EXPECT_EQ(player->playPauseButton()->text(), app::VoicePlayerView::kPauseTitle);
    // 32.95 is half of 65.9. The label cuts it to 0:32, while the slider takes half of its range,
    // 32.5, and rounds to 33. The two are worked out separately and need not agree to the second.
    players.made[0]->current = 32.95;
    drainer->advance(100ms);
    EXPECT_EQ(player->startTimeLabel()->text(), "0:32");
    EXPECT_EQ(player->playerSlider()->value(), 33) << "65 × half";

    player->playPauseButtonDidPress();
    EXPECT_FALSE(players.made[0]->playing);
    EXPECT_EQ(player->playPauseButton()->text(), app::VoicePlayerView::kPlayTitle);
    // The timer that moves the slider stops with a pause, so it neither runs for nothing nor pulls
    // the slider back while the user drags it.
    EXPECT_FALSE(player->hasReloadTimer());
    player->playerSlider()->setValue(10);  // dragged while paused
    // The slider's value is taken as seconds: 10 on the slider is second 10 of the recording, not
    // 10/65 of its length.
    EXPECT_EQ(players.made[0]->current, 10);
    EXPECT_EQ(player->startTimeLabel()->text(), "0:10");
    player->playPauseButtonDidPress();
    player->playerSlider()->setValue(20);  // dragged while playing: goes on from there
    EXPECT_TRUE(players.made[0]->playing);
    EXPECT_EQ(players.made[0]->current, 20);

    player->stopPlayback();  // as the list stops it
    drain();
    EXPECT_EQ(audio->reads, 0) << "stopped early: not read";
    player->playPauseButtonDidPress();
    // The recording ran to its end, which marks it read exactly once and sets button and time
    // back. The stop before it did not. Pause, stop and finish all kept the same player, so the
    // list of players still has one.
    players.made[0]->player->finish(true);
    drain();
    EXPECT_EQ(audio->reads, 1);
    EXPECT_EQ(player->playPauseButton()->text(), app::VoicePlayerView::kPlayTitle);
    EXPECT_EQ(player->startTimeLabel()->text(), "0:00");
    EXPECT_EQ(players.made.size(), 1u) << "the player stays";
}

TEST_F(VoicePlayer, AReusedViewNeverPlaysTheEarlierRecording) {
    app::BubbleAudioDetailContentView view;
    auto* player = view.audioPlayerView();
    view.fillWithContent(std::shared_ptr<framework::AudioContent>(audio));
    deliver({1});
    player->playPauseButtonDidPress();
    ASSERT_EQ(players.made.size(), 1u);

    // Reset for reuse while playing: the player goes; a late load of the old
    // item does not come back.
    view.resetContent();
    EXPECT_TRUE(players.made[0]->destroyed);
    auto next = std::make_shared<apptest::TestAudioContent>();
    view.fillWithContent(std::shared_ptr<framework::AudioContent>(next));
    // The old item's completion is called a second time, now with other bytes. The view has to
    // tell that it belongs to an item it no longer shows.
    audio->pending.at(0)(std::vector<std::uint8_t>{9}, std::nullopt);
    drain();
    player->playPauseButtonDidPress();
    EXPECT_EQ(players.made.size(), 1u) << "nothing to play until the new recording came";
    next->pending.at(0)(std::vector<std::uint8_t>{2}, std::nullopt);
    drain();
    player->playPauseButtonDidPress();
    ASSERT_EQ(players.made.size(), 2u);
    // The second player holds the new recording's bytes, neither the {1} played before nor the {9}
    // that came late.
    EXPECT_EQ(players.made[1]->data, (std::vector<std::uint8_t>{2}));
}

TEST_F(VoicePlayer, OddDurationsAndUnreadableRecordingsLeaveThePlayerIdle) {
    // Not-a-number, negative and infinite durations count as 0. A huge but finite one is held at
    // INT32_MAX, the largest value the slider can take; converting 1e300 straight to int would be
    // undefined.
    const struct {
        double duration;
        QString end;
        int maximum;
    } cases[] = {{std::nan(""), "0:00", 0}, {-90, "0:00", 0}, {std::numeric_limits<double>::infinity(), "0:00", 0},
                 {1e300, app::VoicePlayerView::timeText(INT32_MAX), INT32_MAX}};
    for (const auto& c : cases) {
        app::BubbleAudioDetailContentView view;
        audio->length = c.duration;
        view.fillWithContent(std::shared_ptr<framework::AudioContent>(audio));
        EXPECT_EQ(view.audioPlayerView()->endTimeLabel()->text(), c.end) << c.duration;
        EXPECT_EQ(view.audioPlayerView()->playerSlider()->maximum(), c.maximum) << c.duration;
    }

    // A player that cannot say its length shows no progress.
    app::BubbleAudioDetailContentView view;
    audio->length = 60;
    // The player reports a length of 0 while its position is 30. There is no fraction to work out
    // from that, so the slider must stay at 0.
    players.length = 0;
    // The loop above left one load per case in the list. Emptying it makes the next load number 0,
    // the one deliver completes by default.
    audio->pending.clear();
    view.fillWithContent(std::shared_ptr<framework::AudioContent>(audio));
    deliver({1});
    view.audioPlayerView()->playPauseButtonDidPress();
    players.made.back()->current = 30;
    view.audioPlayerView()->updateProgress();
    EXPECT_EQ(view.audioPlayerView()->playerSlider()->value(), 0);

    // Unreadable bytes: no player, nothing played.
    app::BubbleAudioDetailContentView broken;
    audio->pending.clear();
    broken.fillWithContent(std::shared_ptr<framework::AudioContent>(audio));
    deliver({0xFF, 0x00});
    // Players made earlier in this test are still counted, so the check compares with the count
    // before the press and not with 0.
    const auto before = players.made.size();
    broken.audioPlayerView()->playPauseButtonDidPress();
    EXPECT_EQ(players.made.size(), before);
    EXPECT_EQ(broken.audioPlayerView()->audioPlayer(), nullptr);
    EXPECT_EQ(broken.audioPlayerView()->playPauseButton()->text(), app::VoicePlayerView::kPlayTitle);

    // Over 50 MiB never reaches the player.
    app::BubbleAudioDetailContentView huge;
    audio->pending.clear();
    huge.fillWithContent(std::shared_ptr<framework::AudioContent>(audio));
    // One byte over the limit. The data is dropped on arrival and not first when play is pressed:
    // the view holds nothing afterwards.
    deliver(std::vector<std::uint8_t>(app::AudioPlayer::kMaxAudioBytes + 1, 1));
    EXPECT_FALSE(huge.audioPlayerView()->audioData());
}

// A player drawn and gone leaves nothing of its drawing behind, however
// many are drawn in cells of palettes of their own (as each bubble cell
// has): the style's slider kept pixmaps of every slider it drew, keyed by
// the slider's palette, in the process's pixmap cache.
TEST_F(VoicePlayer, PlayersDrawnAndGoneLeaveNoPixmapsBehind) {
    // Adds the bytes in use on the heap and those in separately mapped blocks, since large pixmaps
    // may be mapped. The result is a double because the later difference can be negative, and an
    // unsigned one would wrap around.
    const auto heap = [] {
        const auto info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    const auto drawOne = [](int index) {
        QWidget host;
        QPalette palette = host.palette();
        // The hue is 7 × index, so players 1 to 20 get hues 7 to 140, all different. With equal
        // palettes they could share one cache entry, and growth per player would not show.
        palette.setColor(QPalette::Window, QColor::fromHsv(index * 7 % 360, 40, 250));
        host.setPalette(palette);
        auto* player = new app::VoicePlayerView(&host);
        player->playerSlider()->setMaximum(90);
        player->playerSlider()->setValue(index % 90);
        host.resize(320, app::VoicePlayerView::buttonSize);
        player->resize(host.size());
        host.show();
        // Shown, laid out and rendered into an image, so the slider is really painted. Host and
        // player are destroyed at the end of the call.
        QApplication::processEvents();
        QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
        host.render(&frame);
    };
    drawOne(0);  // what the first drawing sets up (fonts, the style) stays
    drain();
    constexpr int kPlayers = 20;
    const double before = heap();
    for (int index = 1; index <= kPlayers; ++index) drawOne(index);
    drain();
    // The mean over 20 players evens out small, unrelated allocations. The limit is low enough to
    // notice a kept pixmap: one 160 pixels wide with 4 bytes a pixel takes 640 bytes a row, so
    // four rows already exceed it.
    EXPECT_LT((heap() - before) / kPlayers, 2048.0) << "bytes each player drawn and gone left behind";
}

// A chat message whose attachment is a voice recording: its bubble is the
// voicemail player's, the recording read from the stored file off the main
// thread, played with a click on the player's button and shown with the
// player's own length (the message carries none); the same bubble drawn
// again keeps its recording. Any other attachment stays a document.
TEST_F(VoicePlayer, AChatVoiceMessagePlaysInTheVoicemailPlayer) {
    auto documents = testsupport::TempDir::create("chatvoice");
    ASSERT_TRUE(documents);
    // Attachment paths in the messages are relative to the documents folder. The setting lasts for
    // this test and ends before the folder is removed, as locals are destroyed in reverse order.
    const testsupport::ScopedEnvironment environment({{"XDG_DOCUMENTS_DIR", documents->path().string()}});
    std::filesystem::create_directories(documents->path() / "alice@localhost");
    const std::string recording = "caff voice of alice";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anything reads it. The text is no real audio; the fake player takes it, and the bytes
    // can be compared later.
    std::ofstream(documents->path() / "alice@localhost" / "voice.caf", std::ios::binary) << recording;

    const auto message = [](std::string path) {
        auto made = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
        made->setOutgoing(false);
        made->setLocalAttachentData(framework::LocalData{std::move(path), std::nullopt});
        return std::make_shared<app::ChatMessageBubble>(made);
    };
    EXPECT_EQ(app::bubbleContentKind(message("alice@localhost/report.pdf")->detailContent()),
              app::bubbleContentKind(framework::BubbleImageData{}))
        << "a document stays a document";

    auto voice = message("alice@localhost/voice.caf");
    ASSERT_EQ(app::bubbleContentKind(voice->detailContent()), app::BubbleContentKind::voice);
    app::BubbleCollectionViewCell cell(app::bubbleContentType(app::BubbleContentKind::voice));
    cell.resize(400, 100);
    cell.update(voice, nullptr, nullptr);
    cell.show();
    // The cell hands out its wrapper but not the player, so it is found among the child widgets.
    auto* player = cell.findChild<app::VoicePlayerView*>();
    ASSERT_NE(player, nullptr);
    // The file is read on another thread, so this waits in real time, at most 200 × 10 ms = 2 s,
    // and ends as soon as the data is there. The drain in each turn brings the finished read over
    // to this thread.
    for (int wait = 0; wait < 200 && !player->audioData(); ++wait) {
        std::this_thread::sleep_for(10ms);
        drain();
    }
    ASSERT_TRUE(player->audioData()) << "the recording was read";
    EXPECT_EQ(player->endTimeLabel()->text(), "0:00") << "no length before the player knows it";

    // Set after the recording has loaded and before the click that makes the player. The view
    // learns the 7.4 seconds from the player and shows them cut to 0:07 and 7.
    players.length = 7.4;
    QTest::mouseClick(player->playPauseButton(), Qt::LeftButton);
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_EQ(players.made[0]->data, std::vector<std::uint8_t>(recording.begin(), recording.end()));
    EXPECT_TRUE(players.made[0]->playing);
    EXPECT_EQ(player->endTimeLabel()->text(), "0:07");
    EXPECT_EQ(player->playerSlider()->maximum(), 7);

    // Drawn again (as after a state change): the same recording plays on.
    cell.update(voice, nullptr, nullptr);
    drain();
    EXPECT_TRUE(players.made[0]->playing);
    EXPECT_FALSE(players.made[0]->destroyed);
}

}  // namespace
