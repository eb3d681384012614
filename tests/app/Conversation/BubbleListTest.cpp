// The bubble list screen offscreen: the date order, row sizes and their
// cache, the size-change pass, clicks and right clicks turned into the
// items' actions, the reload after an action, the filter button and the
// avatar-style reload, and a conversation screen following its timeline.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QStyleOptionMenuItem>
#include <QTest>

#include "BubbleTestSupport.h"
#include "LogCapture.h"
#include "SceneTestSupport.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/CallItem.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCollectionViewCell.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "app/Views/DataDetectionLabel.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;
using apptest::bubble;
using framework::MessageAction;
using List = app::BubbleCollectionViewController;
using Outcome = MessageAction::MessageActionOutcome;

// A list that counts the reloads its actions ask for.
class CountingList : public List {
public:
    using List::List;
    int reloadsAsked = 0;
    int sizesAsked = 0;
    QSizeF sizeForItem(uikit::CollectionView& view, int row) override {
        ++sizesAsked;
        return List::sizeForItem(view, row);
    }
    void reloadAfterAction(List& list, const MessageAction& action) override {
        ++reloadsAsked;
        List::reloadAfterAction(list, action);
    }
};

std::shared_ptr<MessageAction> action(std::string title, std::vector<MessageAction::TriggerType> triggers,
                                      MessageAction::ActionType type, bool direct, std::vector<std::string>* ran,
                                      Outcome outcome = Outcome::noReloadneeded) {
    return std::make_shared<MessageAction>(title, std::move(triggers), type, direct, framework::ImageRef{},
                                           [ran, title, outcome](QWidget*, QWidget*, std::function<void(Outcome)> done) {
                                               if (ran) ran->push_back(title);
                                               done(outcome);
                                           });
}

class BubbleList : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("bubblelist");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
        log = std::make_shared<apptest::LogCapture>();
        qvlogging::LoggerProvider::shared()->add(log);
    }
    void SetUp() override {
        SceneFixture::SetUp();
        list = std::make_unique<CountingList>(List::SortOrder::ascending);
        list->resize(400, 300);
        list->show();
        drain();
    }
    void TearDown() override {
        list.reset();
        SceneFixture::TearDown();
    }
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& item : list->bubbleItems()) ids.push_back(item->uniqueIdentifier());
        return ids;
    }
    QMenu* menuAt(int row) {
        const QRectF rect = list->collectionView()->rectForItem(row);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, static_cast<int>(rect.center().y() - list->collectionView()->contentOffset())),
                                QPoint(100, 100));
        QApplication::sendEvent(list->collectionView()->viewport(), &event);
        return list->shownMenu();
    }

    // `rows` bubbles of distinct texts and one date.
    static List::ItemList notes(const std::string& prefix, int rows, int date) {
        List::ItemList items;
        for (int i = 0; i < rows; ++i) {
            auto item = bubble(prefix + std::to_string(i), date);
            item->content = apptest::textContent("Note " + std::to_string(i) + " of " + prefix + " for the front desk");
            items.push_back(item);
        }
        return items;
    }
    // The notes shown; the text measures kept before them (none: earlier
    // tests' measures, dropped as new ones come, would blur the count).
    std::size_t showNotes(const std::string& prefix, int rows, int date) {
        auto items = notes(prefix, rows, date);
        app::forgetKeptBubbleTextMeasures();
        const std::size_t before = app::keptBubbleTextMeasures();
        list->setBubbleItems(items);
        drain();
        return before;
    }

    static inline std::shared_ptr<apptest::LogCapture> log;
    std::unique_ptr<CountingList> list;
};

TEST_F(BubbleList, ItemsAreSortedByDateStablyWithUndatedItemsAtTheNewestEnd) {
    auto items = [] {
        return List::ItemList{bubble("c", 30), bubble("u1"), bubble("a", 10), bubble("b1", 20), bubble("u2"), bubble("b2", 20)};
    };
    list->setBubbleItems(items());
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "b1", "b2", "c", "u1", "u2"}));

    CountingList newestFirst(List::SortOrder::descending);
    newestFirst.setBubbleItems(items());
    std::vector<std::string> ids;
    for (const auto& item : newestFirst.bubbleItems()) ids.push_back(item->uniqueIdentifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"u1", "u2", "c", "b1", "b2", "a"}));

    // A strict weak order: no item precedes itself, and undated items tie.
    const auto undated = bubble("u"), dated = bubble("d", 1);
    for (auto order : {List::SortOrder::ascending, List::SortOrder::descending}) {
        EXPECT_FALSE(List::precedes(*undated, *undated, order));
        EXPECT_FALSE(List::precedes(*dated, *dated, order));
        EXPECT_NE(List::precedes(*undated, *dated, order), List::precedes(*dated, *undated, order));
    }
}

// An item whose date moves on every read, as a live timeline's may while
// the list sorts.
class MovingItem : public apptest::TestBubbleItem {
public:
    mutable int reads = 0;
    std::optional<Date> date() const override {
        ++reads;
        return when ? std::optional<Date>(*when + std::chrono::hours(reads)) : std::nullopt;
    }
};

TEST_F(BubbleList, TheSortReadsEachItemsDateOnce) {
    std::vector<std::shared_ptr<MovingItem>> items;
    for (int minutes : {50, 10, 40, 20, 30}) {
        auto item = std::make_shared<MovingItem>();
        item->id = std::to_string(minutes);
        item->when = framework::BubbleItem::Date(std::chrono::minutes(minutes) + std::chrono::hours(24 * 365 * 50));
        items.push_back(item);
    }
    CountingList hidden(List::SortOrder::ascending);
    hidden.setBubbleItems(List::ItemList(items.begin(), items.end()));
    std::vector<std::string> ids;
    for (const auto& item : hidden.bubbleItems()) ids.push_back(item->uniqueIdentifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"10", "20", "30", "40", "50"}));
    // Once each for the sort and once for the row's layout; a sort that
    // asked at every comparison would read them far more often.
    int reads = 0;
    for (const auto& item : items) reads += item->reads;
    EXPECT_EQ(reads, 2 * static_cast<int>(items.size()));
}

TEST_F(BubbleList, TextMeasurementsFollowTheTextTheFontAndTheWidth) {
    const QFont font = framework::BubbleCollectionViewCellAppearance::detailLabelFont();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 2);
    const QString text = QStringLiteral("Missed call from the front desk about the delivery");
    auto direct = [](const QString& what, const QFont& with, double width) {
        return QFontMetricsF(with).boundingRect(QRectF(0, 0, width, 1e7), app::kBubbleTextFlags, what).size();
    };
    const struct {
        QString text;
        QFont font;
        double width;
    } rows[] = {{text, font, 1000}, {text, font, 60}, {text, larger, 1000}, {text, larger, 60},
                {QStringLiteral("Missed call"), font, 1000}, {text, font, 1000}, {text, font, -5}};
    for (const auto& row : rows) {
        // Twice: the second answer may come from what the first kept.
        EXPECT_EQ(app::measuredBubbleText(row.text, row.font, row.width), direct(row.text, row.font, std::max(0.0, row.width)))
            << row.text.toStdString() << " " << row.width;
        EXPECT_EQ(app::measuredBubbleText(row.text, row.font, row.width), direct(row.text, row.font, std::max(0.0, row.width)));
    }
    // Measured without keeping: the same sizes, and nothing more kept.
    const QString unkept = QStringLiteral("Measured once, for a label, and not kept");
    const std::size_t kept = app::keptBubbleTextMeasures();
    for (const double width : {1000.0, 60.0, -5.0})
        EXPECT_EQ(app::measuredBubbleText(unkept, font, width, app::KeepTextMeasure::no),
                  direct(unkept, font, std::max(0.0, width))) << width;
    EXPECT_EQ(app::keptBubbleTextMeasures(), kept);
    EXPECT_GT(app::measuredBubbleText(text, font, 60).height(), app::measuredBubbleText(text, font, 1000).height());
    EXPECT_GT(app::measuredBubbleText(text, larger, 1000).height(), app::measuredBubbleText(text, font, 1000).height());
    const QString longText(2000, QLatin1Char('x'));
    EXPECT_EQ(app::measuredBubbleText(longText, font, 300), direct(longText, font, 300));
}

// The measures kept for a long list's rows cost their texts and little
// more: callers hand in a new copy of the same font for each text, which a
// kept measure must not hold. Counted over batches, each from no kept
// measure and within what is kept (a full store only trades measures).
TEST_F(BubbleList, KeptTextMeasuresHoldNoFontOfTheirOwn) {
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    const QFont base = framework::BubbleCollectionViewCellAppearance::detailLabelFont();
    constexpr int kBatches = 9;
    constexpr int kTexts = 250;
    std::vector<long long> perText;
    int made = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        app::forgetKeptBubbleTextMeasures();
        const long long before = heapInUse();
        for (int i = 0; i < kTexts; ++i, ++made) {
            QFont copy = base;
            copy.setPointSizeF(base.pointSizeF());
            app::measuredBubbleText(QStringLiteral("Caller %1, missed call at ten").arg(made), copy, 300);
        }
        ASSERT_EQ(app::keptBubbleTextMeasures(), std::size_t{kTexts});
        perText.push_back((heapInUse() - before) / kTexts);
    }
    std::nth_element(perText.begin(), perText.begin() + kBatches / 2, perText.end());
    EXPECT_LT(perText[kBatches / 2], 160) << "bytes per kept measure of a 30-letter text";

    // A lone surrogate is measured, not kept under the text it would share
    // a UTF-8 form with.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("abc");
    const QString other = QString(QChar(0xDBFF)) + QStringLiteral("abc");
    const auto direct = [&](const QString& what) {
        return QFontMetricsF(base).boundingRect(QRectF(0, 0, 300, 1e7), app::kBubbleTextFlags, what).size();
    };
    EXPECT_EQ(app::measuredBubbleText(lone, base, 300), direct(lone));
    EXPECT_EQ(app::measuredBubbleText(other, base, 300), direct(other));
}

// A shown message's text is measured by its row, by its cell and by its
// label, the label at the text's own width: the row's and the cell's
// measures are kept (they may differ by the list's frame), the label's is
// not (a list of thousands kept every text once more for its labels).
TEST_F(BubbleList, EachShownTextIsMeasuredAndKeptOnce) {
    constexpr int kRows = 3;
    const std::size_t before = showNotes("kept-once-", kRows, 5);
    auto& view = *list->collectionView();
    ASSERT_FALSE(view.verticalScrollBar()->isVisible()) << "the fixture must not scroll";
    for (int row = 0; row < kRows; ++row) ASSERT_NE(view.cellForItem(row), nullptr) << row;
    // The row's and the cell's measure of each text and of the date they share.
    EXPECT_LE(app::keptBubbleTextMeasures() - before, std::size_t{2 * (kRows + 1)});
}

// With a scroll bar shown the cells are narrower than the list: a row is
// measured at its cell's width, so a text that fits one line at the list's
// width but wraps at the cell's gets the second line's room, not cut off.
TEST_F(BubbleList, ARowIsMeasuredAtTheWidthItsCellLaysTheTextOutAt) {
    std::vector<std::shared_ptr<framework::BubbleItem>> items;
    for (int i = 0; i < 30; ++i) items.push_back(bubble("filler-" + std::to_string(i), i + 1));
    auto& view = *list->collectionView();
    // The words that fill the list's width less the bar: one line there,
    // two at the cell's width.
    auto probe = bubble("probe", 100);
    const double barWidth = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    ASSERT_GT(barWidth, 4);
    const auto heightAt = [&](double width) {
        return app::BubbleCellWrapperView::size(*probe, app::bubbleContentType(probe->content), width).height();
    };
    std::string text = "word";
    for (int i = 0; i < 200; ++i) {
        probe->content = apptest::textContent(text + " w" + std::to_string(i));
        if (heightAt(list->width() - barWidth) > heightAt(list->width())) break;
        text += " w" + std::to_string(i);
    }
    ASSERT_GT(heightAt(list->width() - barWidth), heightAt(list->width())) << "no text wraps at the bar's width";
    items.push_back(probe);
    list->setBubbleItems(items);
    drain();
    list->scrollToBottom(false);
    drain();
    ASSERT_TRUE(view.verticalScrollBar()->isVisible());
    ASSERT_LT(view.viewport()->width(), list->width());
    const int row = static_cast<int>(items.size()) - 1;
    auto* cell = qobject_cast<app::BubbleCollectionViewCell*>(view.cellForItem(row));
    ASSERT_NE(cell, nullptr);
    const QWidget* content = cell->wrapper()->bubbleContentView();
    EXPECT_LE(content->geometry().bottom(), cell->wrapper()->height()) << "the text is cut off at the row's foot";
    EXPECT_DOUBLE_EQ(view.rectForItem(row).height(), std::max(List::minimumRowHeight(), heightAt(cell->width())));
}

// A long list's rows are sized at the width of the scroll bar they bring,
// before it shows: every text is measured and kept at one width, the row's
// and its cell's, once the whole list was scrolled through (kept at the
// list's width and again at the cell's, a list of thousands kept each
// text twice).
TEST_F(BubbleList, ALongListKeepsEachTextMeasuredAtOneWidth) {
    constexpr int kRows = 40;
    const std::size_t before = showNotes("one-width-", kRows, 7);
    auto& view = *list->collectionView();
    ASSERT_TRUE(view.verticalScrollBar()->isVisible());
    // Once each, the first screenful again once it overflowed.
    EXPECT_LE(list->bubblesMeasured(), kRows + 10) << "sized again when the bar showed";
    for (int row = 0; row < kRows; row += 2) {
        view.scrollToItem(row, uikit::CollectionView::ScrollPosition::top, false);
        ASSERT_NE(view.cellForItem(row), nullptr) << row;
    }
    // Each text once and the shared date, with a few for the first
    // screenful, sized and placed before the rows overflowed.
    EXPECT_LE(app::keptBubbleTextMeasures() - before, std::size_t{kRows + 20});
}

// A long list scrolled through keeps its rows' heights in its own table:
// the text measures kept beside them are those of the last few screens,
// whatever the list's length (a list of thousands kept every text it laid
// out). Their heap is what dropping them frees.
TEST_F(BubbleList, ALongListScrolledThroughKeepsTheTextMeasuresOfAFewScreens) {
    constexpr int kRows = 3000;
    const auto items = notes("long-", kRows, 9);
    auto& view = *list->collectionView();
    const auto heap = [] {
        const auto info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    app::forgetKeptBubbleTextMeasures();
    list->setBubbleItems(items);
    drain();
    for (int row = 0; row < kRows; row += 8) view.scrollToItem(row, uikit::CollectionView::ScrollPosition::top, false);
    drain();
    EXPECT_LE(app::keptBubbleTextMeasures(), std::size_t{1024}) << "text measures kept after scrolling through the rows";
    const double kept = heap();
    app::forgetKeptBubbleTextMeasures();
    EXPECT_LT(kept - heap(), 160.0 * 1024) << "bytes the kept text measures hold";
}

// A long list's rows cost the list the bytes of its own tables beside what
// measuring the items leaves: the item's pointer, the height the bubble was
// measured at and the row's place (each row's height kept at double
// precision in both tables cost twelve bytes a row more).
TEST_F(BubbleList, ALongListKeepsAFewBytesARow) {
    constexpr int kRows = 10000;
    const auto items = notes("bytes-", kRows, 4);
    const auto heap = [] {
        const auto info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    app::forgetKeptBubbleTextMeasures();
    drain();
    const double before = heap();
    list->setBubbleItems(items);
    drain();
    ASSERT_EQ(list->collectionView()->numberOfItems(), kRows);
    app::forgetKeptBubbleTextMeasures();
    const double perRow = (heap() - before) / kRows;
    EXPECT_LT(perRow, 130.0) << "bytes the list and its measured rows hold a row";
}

// A list that keeps the heights of rows left out: an item kept so and then
// appended again, changed and so measured anew, brings its new height
// back with it, not the older kept one (measured again, once more, when
// its row returns).
TEST_F(BubbleList, AnItemShownAgainBringsBackItsNewestHeight) {
    struct KeepingList : CountingList {
        KeepingList() : CountingList(List::SortOrder::ascending) { keepHeightsOfRowsLeftOut(); }
    };
    list.reset();
    auto keeping = std::make_unique<KeepingList>();
    keeping->resize(400, 300);
    keeping->show();
    auto& view = *keeping->collectionView();
    const auto laidOut = [&] {
        drain();
        view.layoutIfNeeded();
    };
    auto first = bubble("first", 1);
    auto later = bubble("later", 2);
    later->content = apptest::textContent("Short");
    keeping->setBubbleItems({first, later});
    laidOut();
    keeping->setBubbleItems({first});
    laidOut();
    later->content = apptest::textContent(std::string(600, 'w') + " a text of many lines for the front desk");
    keeping->appendBubbleItems({later});
    laidOut();
    const double grown = view.rectForItem(1).height();
    keeping->setBubbleItems({first});
    laidOut();
    const int measured = keeping->bubblesMeasured();
    keeping->setBubbleItems({first, later});
    laidOut();
    EXPECT_EQ(keeping->bubblesMeasured(), measured) << "the returning row was measured again";
    EXPECT_DOUBLE_EQ(view.rectForItem(1).height(), grown);
}

// A message label measures its text as the row does, short, long and very
// long texts alike, at any width; a short one it measures is not kept.
TEST_F(BubbleList, AMessageLabelIsAsHighAsItsTextMeasuresAndKeepsNoShortMeasure) {
    app::DataDetectionLabel label;
    const QFont font = label.font();
    const QString shortText = QStringLiteral("See you at ten, at the front desk");
    const QString midText = QString(700, QLatin1Char('w')) + QStringLiteral(" end");
    QString longText;
    for (int i = 0; i < 500; ++i) longText += QStringLiteral("word%1 ").arg(i);
    const struct {
        const QString* text;
        int width;
    } rows[] = {{&shortText, 300}, {&shortText, 40}, {&shortText, 0}, {&midText, 300}, {&longText, 300}, {&longText, 120}};
    for (const auto& row : rows) {
        label.setText(*row.text);
        const std::size_t before = app::keptBubbleTextMeasures();
        const int height = label.heightForWidth(row.width);
        if (row.text->size() <= 512) {
            EXPECT_EQ(app::keptBubbleTextMeasures(), before) << row.width;
        }
        const QSizeF direct = QFontMetricsF(font).boundingRect(QRectF(0, 0, row.width, 1e7), app::kBubbleTextFlags, *row.text).size();
        EXPECT_EQ(height, static_cast<int>(std::ceil(direct.height()))) << row.text->size() << " at " << row.width;
    }
}

TEST_F(BubbleList, RowsAreListWideAtLeastThreePaddingsAndAnAvatarHighAndCachedHeightsWin) {
    const double p = app::BubbleCellWrapperView::padding();
    const double minimum = 3 * p + framework::AvatarConstants::defaultSize().height;
    auto small = bubble("s", 1);
    auto tall = bubble("t", 2);
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += "line\n";
    tall->content = apptest::textContent(lines);
    list->setBubbleItems({small, tall});
    auto& view = *list->collectionView();
    const QSizeF first = list->sizeForItem(view, 0);
    EXPECT_EQ(first, QSizeF(view.viewport()->width(), minimum));
    const QSizeF second = list->sizeForItem(view, 1);
    EXPECT_DOUBLE_EQ(second.height(),
                     app::BubbleCellWrapperView::size(*tall, app::bubbleContentType(tall->content), list->width()).height());
    EXPECT_GT(second.height(), minimum);

    list->cellHeightDict()[1] = 17;
    EXPECT_EQ(list->sizeForItem(view, 1), QSizeF(view.viewport()->width(), 17));
    // A row with a cached height may leave; one without empties the cache.
    auto* cell = view.cellForItem(0);
    ASSERT_NE(cell, nullptr);
    list->didEndDisplaying(view, *cell, 1);
    EXPECT_EQ(list->cellHeightDict().size(), 1u);
    list->didEndDisplaying(view, *cell, 0);
    EXPECT_TRUE(list->cellHeightDict().empty());
    list->cellHeightDict()[0] = 5;
    list->setBubbleItems({small});
    EXPECT_TRUE(list->cellHeightDict().empty()) << "new items clear it";
}

// A shown row whose bubble comes to show other parts (the history's contact
// named anew once the phone book is known, and now with a chat address
// whose state takes a line), the list republished with the very items, is
// measured again: its cell is as high as the new content and the rows below
// it move, whether the item changed in place or came anew.
TEST_F(BubbleList, ARowWhoseShownPartsChangeIsMeasuredAgainAndTheRowsBelowFollow) {
    using Item = apptest::TestBubbleItem;
    const auto measured = [&](const Item& item) {
        return std::max(List::minimumRowHeight(),
                        app::BubbleCellWrapperView::size(item, app::bubbleContentType(item.content), list->width()).height());
    };
    const std::string three = "Voicemail\nfrom the front desk\nabout the delivery";
    const struct {
        const char* name;
        bool inPlace;
        std::function<void(Item&)> before, after;
    } cases[] = {
        {"in place, one line to three", true, [](Item& i) { i.content = apptest::textContent("Voicemail"); },
         [&](Item& i) { i.content = apptest::textContent(three); }},
        {"in place, three lines to one", true, [&](Item& i) { i.content = apptest::textContent(three); },
         [](Item& i) { i.content = apptest::textContent("Voicemail"); }},
        {"in place, a chat-state line comes", true, [](Item& i) { i.content = apptest::textContent("Voicemail"); },
         [](Item& i) { i.chatState = true; }},
        {"a new item of the same id, one line to three", false,
         [](Item& i) { i.content = apptest::textContent("Voicemail"); },
         [&](Item& i) { i.content = apptest::textContent(three); }},
        {"a new item of the same id, a chat-state line comes", false,
         [](Item& i) { i.content = apptest::textContent("Voicemail"); }, [](Item& i) { i.chatState = true; }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto first = bubble(std::string("first-") + row.name, 1);
        auto second = bubble(std::string("second-") + row.name, 2);
        first->heading = "Ben Berg";
        second->heading = "Cem Coskun";
        row.before(*first);
        second->content = apptest::textContent("Outgoing call, 2 minutes");
        list->setBubbleItems({first, second});
        drain();
        auto& view = *list->collectionView();
        const double before = measured(*first);
        ASSERT_DOUBLE_EQ(view.rectForItem(0).height(), before);

        auto shown = first;
        if (!row.inPlace) {
            shown = bubble(first->id, 1);
            shown->content = first->content;
        }
        shown->heading = "Ben";
        row.after(*shown);
        list->setBubbleItems({shown, second});
        drain();
        const double height = measured(*shown);
        ASSERT_NE(height, before) << "the fixture must change the row's height";
        EXPECT_DOUBLE_EQ(view.rectForItem(0).height(), height);
        EXPECT_DOUBLE_EQ(view.rectForItem(1).y(), view.rectForItem(0).bottom() + view.lineSpacing());
        auto* cell = view.cellForItem(0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->height(), static_cast<int>(std::lround(height)));
        ASSERT_NE(view.cellForItem(1), nullptr);
        EXPECT_GE(view.cellForItem(1)->y(), cell->geometry().bottom()) << "the next row covers none of it";
    }
}

TEST_F(BubbleList, MeasuredHeightsFollowTheirItemsThroughEveryUpdatePathAndNeverPassToAnotherItem) {
    using Item = apptest::TestBubbleItem;
    // Three rows of different heights, each measured once.
    const auto make = [](const std::string& id, int minutes, const std::string& text) {
        auto item = bubble(id, minutes);
        item->heading = "Contact " + id;
        item->content = apptest::textContent(text);
        return item;
    };
    auto a = make("a", 1, "one line");
    auto b = make("b", 2, "Voicemail\nfrom the front desk\nabout the delivery");
    auto c = make("c", 3, "two\nlines");
    const auto heightOf = [&](const Item& item) {
        return std::max(List::minimumRowHeight(),
                        app::BubbleCellWrapperView::size(item, app::bubbleContentType(item.content), list->width()).height());
    };
    const struct {
        const char* name;
        std::function<void()> update;
        std::vector<std::string> order;  // the rows' items afterwards
    } cases[] = {
        {"set again in another order", [&] { list->setBubbleItems({c, a, b}); }, {"a", "b", "c"}},
        {"dates moved, set again (the sort moves the rows)",
         [&] {
             std::swap(a->when, c->when);
             list->setBubbleItems({a, b, c});
         },
         {"c", "b", "a"}},
        {"re-sorted in place",
         [&] {
             std::swap(a->when, c->when);
             list->sortBubbleItems();
         },
         {"c", "b", "a"}},
        {"appended after", [&] { list->appendBubbleItems({make("d", 9, "new")}); }, {"a", "b", "c", "d"}},
        {"appended before (the list is set anew)", [&] { list->appendBubbleItems({make("e", 0, "old")}); },
         {"e", "a", "b", "c"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        a->when = bubble("", 1)->when;
        b->when = bubble("", 2)->when;
        c->when = bubble("", 3)->when;
        list->setBubbleItems({a, b, c});
        std::map<std::string, double> heights;
        for (int index = 0; index < 3; ++index)
            heights[order()[static_cast<std::size_t>(index)]] = list->sizeForItem(*list->collectionView(), index).height();
        ASSERT_NE(heights["a"], heights["b"]) << "the fixture's rows must differ in height";
        const int measured = list->bubblesMeasured();
        row.update();
        ASSERT_EQ(order(), row.order);
        for (std::size_t index = 0; index < row.order.size(); ++index) {
            const auto& item = list->bubbleItems()[index];
            if (item != a && item != b && item != c) continue;
            const auto known = list->knownHeightOfItem(static_cast<int>(index));
            ASSERT_TRUE(known) << item->uniqueIdentifier() << " found without its identifier";
            EXPECT_DOUBLE_EQ(*known, heights[item->uniqueIdentifier()]) << item->uniqueIdentifier();
        }
        for (std::size_t index = 0; index < row.order.size(); ++index) list->sizeForItem(*list->collectionView(), static_cast<int>(index));
        EXPECT_EQ(list->bubblesMeasured(), measured + static_cast<int>(row.order.size()) - 3) << "only the new rows measured";
    }
    // A row given another item (a new copy of another id) never answers with
    // the height its slot held for the earlier one.
    list->setBubbleItems({a, b, c});
    for (int index = 0; index < 3; ++index) list->sizeForItem(*list->collectionView(), index);
    auto other = make("z", 2, "one line");
    ASSERT_NE(heightOf(*other), heightOf(*b));
    list->replaceBubbleItemsAt({1}, {a, other, c});
    ASSERT_EQ(order(), (std::vector<std::string>{"a", "z", "c"}));
    EXPECT_DOUBLE_EQ(list->knownHeightOfItem(1).value_or(heightOf(*other)), heightOf(*other));
    EXPECT_DOUBLE_EQ(list->sizeForItem(*list->collectionView(), 1).height(), heightOf(*other));
}

TEST_F(BubbleList, OnlyALaterLayoutPassAtANewSizeLogsAndClearsTheHeights) {
    CountingList fresh(List::SortOrder::ascending);
    const int before = log->count("size change to");
    fresh.resize(300, 200);
    fresh.show();
    drain();
    fresh.cellHeightDict()[0] = 1;
    fresh.resize(300, 200);
    drain();
    EXPECT_EQ(log->count("size change to"), before) << "the first pass only records the size";
    EXPECT_EQ(fresh.cellHeightDict().size(), 1u);
    fresh.resize(320, 200);
    drain();
    EXPECT_EQ(log->count("size change to (320, 200)"), 1);
    EXPECT_TRUE(fresh.cellHeightDict().empty());
    fresh.scrollToBottom(true);  // an empty list does nothing
    EXPECT_EQ(fresh.collectionView()->contentOffset(), 0);
}

// A width change lays the list out once, anchored at its first shown row;
// a second full pass after it found nothing new.
TEST_F(BubbleList, AWidthChangeLaysTheRowsOutOnceAndKeepsTheFirstShownRowInPlace) {
    std::vector<std::shared_ptr<framework::BubbleItem>> items;
    constexpr int kRows = 60;
    for (int i = 0; i < kRows; ++i) {
        auto item = bubble("w" + std::to_string(i), i);
        item->content = apptest::textContent("Row " + std::to_string(i) + " with a text that wraps once the list is narrower");
        items.push_back(item);
    }
    list->setBubbleItems(items);
    drain();
    auto* view = list->collectionView();
    view->scrollToItem(30, uikit::CollectionView::ScrollPosition::top, false);
    drain();
    const double topBefore = view->rectForItem(30).top() - view->contentOffset();
    list->sizesAsked = 0;
    list->resize(300, 300);
    drain();
    drain();
    EXPECT_LE(list->sizesAsked, kRows + 20) << "one pass over the rows, not two";
    EXPECT_NEAR(view->rectForItem(30).top() - view->contentOffset(), topBefore, 1.0);
    // Heights given in the table were used for the anchored pass: they go,
    // and the rows are sized again.
    list->cellHeightDict()[0] = 500;
    list->resize(320, 300);
    drain();
    EXPECT_TRUE(list->cellHeightDict().empty());
    EXPECT_LT(view->rectForItem(0).height(), 500);
}

// A row scrolled into view shows its item's badge at once: no main-queue
// task for each shown row; a later count still arrives.
TEST_F(BubbleList, ShownRowsQueueNoTaskAndTheirBadgesFollowTheirItems) {
    std::vector<std::shared_ptr<framework::BubbleItem>> items;
    std::vector<std::shared_ptr<apptest::TestBubbleItem>> made;
    for (int i = 0; i < 40; ++i) {
        auto item = bubble("b" + std::to_string(i), i);
        item->content = apptest::textContent("Row " + std::to_string(i));
        item->badge.send(i % 3);
        made.push_back(item);
        items.push_back(item);
    }
    list->setBubbleItems(items);
    drain();
    auto* view = list->collectionView();
    const auto badgeOf = [&](int row) {
        auto* cell = qobject_cast<app::BubbleCollectionViewCell*>(view->cellForItem(row));
        return cell && cell->badge()->isVisibleTo(cell) ? cell->badge()->text() : QString();
    };
    for (int row : {15, 30, 39, 0}) {
        view->scrollToItem(row, uikit::CollectionView::ScrollPosition::top, false);
        QApplication::processEvents();
        EXPECT_EQ(drainer->loop().pendingCount(), 0u) << "row " << row;
        EXPECT_EQ(badgeOf(row), row % 3 ? QString::number(row % 3) : QString()) << row;
    }
    made[0]->badge.send(7);
    drain();
    EXPECT_EQ(badgeOf(0), "7");
}

TEST_F(BubbleList, ClicksRunTheOneDirectActionOrOfferTheMatchingOnesWithCancelLast) {
    std::vector<std::string> ran;
    using T = MessageAction::TriggerType;
    using K = MessageAction::ActionType;
    auto item = bubble("a", 1);
    item->itemActions = {action("Call", {T::singlePress}, K::action, true, &ran),
                         action("Chat", {T::doubleTap}, K::action, true, &ran)};
    list->setBubbleItems({item});
    auto* cell = list->collectionView()->cellForItem(0);
    list->didSingleTap(cell, item);
    EXPECT_EQ(ran, (std::vector<std::string>{"Call"}));
    EXPECT_EQ(list->shownMenu(), nullptr) << "no sheet for one direct action";

    // Two that answer, or one that may not run directly: a sheet.
    item->itemActions.push_back(action("Copy", {T::singlePress, T::longPress}, K::pasteBoardActions, false, &ran));
    list->didSingleTap(cell, item);
    QMenu* sheet = list->shownMenu();
    ASSERT_NE(sheet, nullptr);
    QStringList titles;
    for (auto* entry : sheet->actions()) titles << entry->text();
    EXPECT_EQ(titles, (QStringList{"Call", "Copy", QString::fromStdString(framework::L10n::cancel())}));
    sheet->actions()[1]->trigger();
    EXPECT_EQ(ran.back(), "Copy");
    sheet->close();

    item->itemActions = {action("Delete", {T::singlePress}, K::itemDeletion, false, &ran)};
    list->didSingleTap(cell, item);
    ASSERT_NE(list->shownMenu(), nullptr);
    EXPECT_EQ(list->shownMenu()->actions().size(), 2u);
    list->shownMenu()->close();

    // Only other triggers: nothing happens.
    ran.clear();
    item->itemActions = {action("Later", {T::longPress}, K::action, true, &ran), action("Empty", {}, K::action, true, &ran)};
    list->didSingleTap(cell, item);
    list->didDoubleTap(cell, item);
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(list->shownMenu() && list->shownMenu()->isVisible());
}

TEST_F(BubbleList, ARightClickGroupsTheLongPressActionsByTypeWithDeletionsRed) {
    std::vector<std::string> ran;
    using T = MessageAction::TriggerType;
    using K = MessageAction::ActionType;
    auto item = bubble("a", 1);
    item->heading = "Ann";
    item->itemActions = {action("Delete", {T::longPress}, K::itemDeletion, false, &ran),
                         action("Copy", {T::longPress}, K::pasteBoardActions, false, &ran),
                         action("Open", {T::singlePress, T::longPress}, K::openDetails, true, &ran),
                         action("Copy too", {T::longPress}, K::pasteBoardActions, false, &ran),
                         action("Chat", {T::doubleTap}, K::action, true, &ran)};
    auto quiet = bubble("b", 2);
    quiet->itemActions = {action("Chat", {T::doubleTap}, K::action, true, &ran)};
    list->setBubbleItems({item, quiet});

    QMenu* menu = menuAt(0);
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (auto* entry : menu->actions()) entries << (entry->isSeparator() ? (entry->text().isEmpty() ? "|" : "[" + entry->text() + "]") : entry->text());
    EXPECT_EQ(entries, (QStringList{"[Ann]", "Open", "|", "Copy", "Copy too", "|", "Delete"}));
    auto* deletion = menu->actions().back();
    EXPECT_TRUE(deletion->property(app::BubbleActionMenu::kDestructive).toBool());
    struct Probe : app::BubbleActionMenu {
        using BubbleActionMenu::BubbleActionMenu;
        QColor textOf(QAction* a) const {
            QStyleOptionMenuItem option;
            initStyleOption(&option, a);
            return option.palette.color(QPalette::Text);
        }
    } probe;
    probe.addAction(deletion);
    probe.addAction(menu->actions()[1]);
    EXPECT_EQ(probe.textOf(deletion), app::BubbleActionMenu::destructiveColor());
    EXPECT_NE(probe.textOf(menu->actions()[1]), app::BubbleActionMenu::destructiveColor());
    deletion->trigger();
    EXPECT_EQ(ran, (std::vector<std::string>{"Delete"}));
    menu->close();
    drain();

    EXPECT_EQ(menuAt(1), nullptr) << "no long-press action, no menu";
    const double gap = list->collectionView()->rectForItem(0).bottom() + 2;
    EXPECT_EQ(list->makeContextMenu({20, gap}), nullptr) << "between bubbles";
}

TEST_F(BubbleList, AnActionThatNeedsAReloadReloadsTheListOnce) {
    using T = MessageAction::TriggerType;
    auto item = bubble("a", 1);
    item->itemActions = {action("Mark", {T::singlePress}, MessageAction::ActionType::edit, true, nullptr, Outcome::needReload)};
    list->setBubbleItems({item});
    const int reloads = list->collectionView()->reloadCount();
    list->didSingleTap(nullptr, item);
    drain();
    EXPECT_EQ(list->reloadsAsked, 1);
    EXPECT_EQ(list->collectionView()->reloadCount(), reloads + 1);

    item->itemActions = {action("Copy", {T::singlePress}, MessageAction::ActionType::edit, true, nullptr)};
    list->didSingleTap(nullptr, item);
    drain();
    EXPECT_EQ(list->reloadsAsked, 1);
    EXPECT_EQ(list->collectionView()->reloadCount(), reloads + 1);
}

TEST_F(BubbleList, TheFilterButtonTogglesTheBarAndTheAvatarStyleReloadsTheList) {
    ASSERT_NE(list->rightBarButton(), nullptr);
    EXPECT_EQ(list->rightBarButton()->objectName(), "filterButton");
    list->rightBarButton()->click();
    drain();
    EXPECT_TRUE(list->toggleFilter());
    EXPECT_TRUE(list->navigationItem().hidesBackButton);
    EXPECT_EQ(list->rightBarButton()->objectName(), "doneButton");
    EXPECT_EQ(list->rightBarButton()->text(), QString::fromStdString(framework::L10n::done()));
    list->rightBarButton()->click();
    drain();
    EXPECT_FALSE(list->toggleFilter());
    EXPECT_FALSE(list->navigationItem().hidesBackButton);
    EXPECT_EQ(list->rightBarButton()->objectName(), "filterButton");

    list->setBubbleItems({bubble("a", 1)});
    auto& style = framework::SharedDefaults::shared().avatarStyle;
    const auto before = style.wrappedValue();
    const auto other = before == framework::AvatarStyle::vessa ? framework::AvatarStyle::quorvin : framework::AvatarStyle::vessa;
    const int reloads = list->collectionView()->reloadCount();
    style.setWrappedValue(other);
    drain();
    EXPECT_EQ(list->collectionView()->reloadCount(), reloads + 1);
    ASSERT_NE(list->collectionView()->cellForItem(0), nullptr);
    EXPECT_TRUE(list->collectionView()->cellForItem(0)->reuseIdentifier().endsWith(
        QString::fromLatin1(framework::rawValue(other).data())));
    style.setWrappedValue(before);
    drain();
}

TEST_F(BubbleList, LeavingTheScreenStopsAPlayingVoiceBubble) {
    apptest::FakeAudioPlayers players;
    auto audio = std::make_shared<apptest::TestAudioContent>();
    audio->length = 10;
    auto item = bubble("v", 1);
    item->content = std::shared_ptr<framework::AudioContent>(audio);
    list->setBubbleItems({item});
    auto* cell = qobject_cast<app::BubbleCollectionViewCell*>(list->collectionView()->cellForItem(0));
    ASSERT_NE(cell, nullptr);
    auto* voice = qobject_cast<app::BubbleAudioDetailContentView*>(cell->wrapper()->bubbleContentView());
    ASSERT_NE(voice, nullptr);
    ASSERT_FALSE(audio->pending.empty());
    audio->pending.back()(std::vector<std::uint8_t>{1}, std::nullopt);
    drain();
    voice->audioPlayerView()->playPauseButtonDidPress();
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_TRUE(players.made[0]->playing);
    list->hide();
    drain();
    EXPECT_FALSE(players.made[0]->playing);
    EXPECT_FALSE(voice->audioPlayerView()->hasReloadTimer());
}

TEST_F(BubbleList, TheConversationScreenShowsItsTimelinesBubblesAndScrollsToTheNewest) {
    auto timeline = std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::NamedContact>("Ann"));
    timeline->endUpdates();
    auto filterable = app::FilterablePersonalTimeline::cached(timeline);
    app::PersonalTimelineViewController screen(filterable);
    screen.resize(400, 200);
    screen.show();
    drain();
    EXPECT_EQ(screen.title(), "Name Ann");
    EXPECT_TRUE(screen.bubbleItems().empty());

    timeline->beginUpdates();
    for (int i = 0; i < 8; ++i) {
        timeline->add(std::make_shared<app::CallItem>(std::to_string(i), app::CallItem::Status::incoming, "Ann", 10,
                                                      "0301234567", app::CallItem::Clock::time_point(std::chrono::hours(1000 - i)),
                                                      std::nullopt, std::nullopt, false, false, true));
    }
    timeline->endUpdates();
    drain();
    drain();
    ASSERT_EQ(screen.bubbleItems().size(), 8u);
    EXPECT_EQ(screen.bubbleItems().front()->uniqueIdentifier(), "7") << "oldest first";
    QTest::qWait(400);  // the scroll animates
    auto* view = screen.collectionView();
    EXPECT_EQ(view->contentOffset(), view->verticalScrollBar()->maximum()) << "at the newest";
    EXPECT_NE(view->cellForItem(7), nullptr);
}

}  // namespace
