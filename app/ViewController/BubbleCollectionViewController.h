#pragma once
// The base of every list of bubbles (a conversation, the history): a
// vertical list in which each row shows one bubble item in a bubble cell.
// Subclasses hand over the items; the base keeps them sorted by date, sizes
// the rows from the items alone, scrolls, slides a filter bar in and out
// above the list, and turns clicks and right clicks on a bubble into the
// item's actions.
//
// - Order: a stable sort by date, oldest first (ascending) or newest first
//   (descending); items without a date stand at the newest end, in the
//   order they were handed over.
// - Rows: as wide as the list, as high as the bubble needs, at least
//   3 × padding + avatar height. Heights in `cellHeightDict` win; the base
//   never writes one, and empties it on new items, a size change and when
//   a row without a cached height leaves the screen. Otherwise a bubble is
//   measured once per item and width, and again once the item shows another
//   title, text or line (a contact named anew): the list set next reuses
//   the heights of the items it lists again and of new items that show
//   alike (see showsAlike), so a long conversation is not measured anew on
//   every page or republished list.
// - Clicks: the item's actions for the trigger (single or double click);
//   exactly one that may run directly runs at once, otherwise a menu at the
//   cell offers them with a cancel entry last. A right click (the desktop's
//   long press) on a bubble opens a menu of the long-press actions, one
//   group per action type in type order, deletions red, titled with the
//   item's title; between bubbles nothing opens.
// - An action that completes with needReload calls reloadAfterAction()
//   once (on the main queue); the base then reloads the list.
// - Changing the avatar style reloads the list (cells carry the style).
// Main thread.

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/BubbleCollectionViewCell/BubbleCollectionViewCell.h"
#include "app/Views/FilterSettingsView.h"
#include "framework/DazErer/BubbleItem.h"
#include "framework/Views/ThemeObservationStore.h"
#include "uikit/CollectionView.h"
#include "uikit/Spinner.h"
#include "uikit/ViewController.h"

namespace app {

// The header a list shows while it loads older entries: a spinner, centred,
// hidden while stopped. Registered as "LoadingCell".
class LoadingIndicatorCell : public uikit::CollectionViewCell {
    Q_OBJECT
public:
    explicit LoadingIndicatorCell(QWidget* parent = nullptr);
    uikit::Spinner* activityIndicator();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    uikit::Spinner* activityIndicator_ = nullptr;
};

// A menu of bubble actions: entries marked destructive draw in red.
class BubbleActionMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;
    static constexpr const char* kDestructive = "destructive";
    // The colour a destructive entry is drawn in.
    static QColor destructiveColor();

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

class BubbleCollectionViewController : public uikit::ViewController,
                                       public framework::ThemeObservationStore,
                                       public uikit::CollectionViewDataSource,
                                       public BubbleCollectionCellDelegate {
    Q_OBJECT
public:
    enum class SortOrder { ascending, descending };
    using ItemList = std::vector<std::shared_ptr<framework::BubbleItem>>;
    using Outcome = framework::MessageAction::MessageActionOutcome;
    static constexpr const char* kLoadingCellIdentifier = "LoadingCell";

    explicit BubbleCollectionViewController(SortOrder sortOrder, QWidget* parent = nullptr);
    ~BubbleCollectionViewController() override;

    SortOrder sortOrder() const { return sortOrder_; }
    FilterSettingsView* filterView() const { return filterView_; }
    uikit::CollectionView* collectionView() const { return collectionView_; }
    std::map<int, double>& cellHeightDict() { return cellHeightDict_; }
    const ItemList& bubbleItems() const { return bubbleItems_; }
    bool toggleFilter() const { return toggleFilter_; }
    // The right bar button shown now (the filter button or Done).
    QToolButton* rightBarButton() const { return rightBarButton_; }
    // The menu shown last (context menu or action sheet), while it is open.
    QMenu* shownMenu() const { return shownMenu_; }

    // Replaces the items, sorts them and reloads; the completion gets true.
    void setBubbleItems(ItemList items, std::function<void(bool)> completion = {});
    // Items that sort after the shown ones (new messages) added as rows of
    // their own; the shown rows keep their cells and heights. Items that do
    // not sort after them replace the list as setBubbleItems does.
    void appendBubbleItems(ItemList items);
    // The items of `rows` (ascending) taken from `items`, a list of the shown
    // length in the shown order: only those rows are drawn and measured
    // again; the others keep their cells and heights.
    void replaceBubbleItemsAt(const std::vector<int>& rows, const ItemList& items);
    // The rows whose items show another title or text than when they were
    // measured (their contact changed in place) drawn and measured again;
    // the others keep their cells, and a playing recording plays on.
    void reloadRowsShownOtherwise();
    virtual void sortBubbleItems();
    virtual void scrollToBottom(bool animated);
    virtual void showFilterView();
    virtual QToolButton* filterBarButtonItem();
    virtual void updateFilterButton();
    virtual void stopAudioPlayback();
    void didSingleTap(QWidget* cell, const std::shared_ptr<framework::BubbleItem>& bubbleItem) override;
    void didDoubleTap(QWidget* cell, const std::shared_ptr<framework::BubbleItem>& bubbleItem) override;
    virtual void performActions(const std::vector<std::shared_ptr<framework::MessageAction>>& actions,
                                framework::MessageAction::TriggerType trigger, QWidget* sourceView);
    virtual void reloadAfterAction(BubbleCollectionViewController& list, const framework::MessageAction& action);

    // Whether two items draw the same bubble: the same item, or equal items
    // (isEqual) with the same title and content text.
    static bool showsAlike(const framework::BubbleItem& a, const framework::BubbleItem& b);
    // Bubbles measured so far (for tests and benchmarks).
    int bubblesMeasured() const { return bubblesMeasured_; }
    // The height of a row with the smallest bubble (room for the avatar).
    static double minimumRowHeight();
    // The width rows are measured at: their cells', the viewport's (less a
    // scroll bar about to show).
    double measuringWidth() const;
    // The height the row's bubble was measured at the current measuring width,
    // while it still shows alike; none when it was not measured so.
    std::optional<double> knownHeight(int row);
    // The same for the very item of the row only (found by the item, never
    // by its identifier): cheap enough to ask for every row of a long list.
    std::optional<double> knownHeightOfItem(int row) const;

    // The order of the sort as a comparison (a strict weak order).
    static bool precedes(const framework::BubbleItem& a, const framework::BubbleItem& b, SortOrder order);
    // The menu of a right click at a content point of the list; none
    // between bubbles or for an item without long-press actions.
    BubbleActionMenu* makeContextMenu(QPointF point);
    // The completion an action gets when it is run from this list.
    std::function<void(Outcome)> actionCompletion(const std::shared_ptr<framework::MessageAction>& action);

    // uikit::CollectionViewDataSource
    int numberOfItems(uikit::CollectionView& list) override;
    QSizeF sizeForItem(uikit::CollectionView& list, int row) override;
    uikit::CollectionViewCell* cellForItem(uikit::CollectionView& list, int row) override;
    void didEndDisplaying(uikit::CollectionView& list, uikit::CollectionViewCell& cell, int row) override;
    double headerHeight(uikit::CollectionView& list) override;
    uikit::CollectionViewCell* headerView(uikit::CollectionView& list) override;
    void contextMenuRequested(uikit::CollectionView& list, QPointF point, QPoint global) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void willTransition(const uikit::TraitCollection& newCollection) override;
    void resizeEvent(QResizeEvent* event) override;
    virtual void setupCollectionView();
    virtual void setupFilterView();
    // The header's height: 0 (none) in the base; a list that loads older
    // entries shows its loading indicator with a height of its own.
    virtual double loadingHeaderHeight() { return 0; }
    // setBubbleItems without the reload, for a caller that reloads the
    // list itself before anything reads it again.
    void replaceBubbleItems(ItemList items);
    void showMenu(BubbleActionMenu* menu, QPoint global);
    // For a list whose filter leaves rows out and brings them back: the
    // heights of rows a list set next leaves out are kept while their items
    // live, so lifting the filter does not measure them again.
    void keepHeightsOfRowsLeftOut() { keepLeftOut_ = true; }

private:
    // What a row's bubble was measured at (at `heightsWidth_`); unmeasured
    // while `height` is negative. Eight bytes: a list of thousands keeps
    // one a row. The height is kept as the list keeps it (a float's
    // precision), so the row's height is the same whether measured now or
    // read from here.
    struct RowHeight {
        float height = -1;
        // What the bubble showed when measured (see shownFingerprint): an
        // item that changes in place (a contact renamed) is measured again.
        std::uint32_t shown = 0;
        bool measured() const { return height >= 0; }
    };
    // A digest of the title, text and parts the item's bubble shows; 0 for a
    // message bubble (it reads its text from its message, and a long
    // conversation is not read through on every layout).
    static std::uint32_t shownFingerprint(const framework::BubbleItem& item);
    static std::uint64_t identifierDigest(const framework::BubbleItem& item);
    // The heights of `after`'s rows taken from the rows shown now: by the
    // very item, else by an item of the same identifier that shows alike,
    // else (a list that keeps them) from the heights kept of rows left out
    // before; unmeasured for the others. Keeps the rows `after` leaves out.
    std::vector<RowHeight> carryHeights(const ItemList& after);
    void placeFilterView(bool shown);
    void placeList(bool belowFilter);
    void placeRightBarButton(QToolButton* button);
    void forgetMeasuredHeights();
    // The row's entry when it was measured at the current measuring width.
    const RowHeight* measuredAt(int row) const;

    SortOrder sortOrder_;
    FilterSettingsView* filterView_;
    uikit::CollectionView* collectionView_;
    std::map<int, double> cellHeightDict_;
    // Indexed like `bubbleItems_` and changed with it on every path that
    // sets, sorts, appends or replaces rows, so a row given another item
    // never keeps the height of the one before. One table by row: a map by
    // the items' identifiers held a node, an item and a key a row.
    std::vector<RowHeight> rowHeights_;
    // The one width every measured entry (rows and those left out) was
    // measured at: a row measured at another drops them all, as the rows
    // all take the new width. Kept once, not once a row.
    float heightsWidth_ = -1;
    // Held weakly: a list never keeps an item alive that no list shows. A
    // weak reference still holds the block the item was made in (item and
    // counts in one) until the next list drops the entry: small, and only
    // for one list's time.
    struct LeftOutHeight {
        std::weak_ptr<framework::BubbleItem> item;
        RowHeight height;
    };
    std::vector<LeftOutHeight> leftOut_;
    bool keepLeftOut_ = false;
    int bubblesMeasured_ = 0;
    ItemList bubbleItems_;
    bool toggleFilter_ = false;
    std::optional<QSize> oldSize_;
    QPointer<QToolButton> rightBarButton_;
    QPointer<QMenu> shownMenu_;
    std::vector<platform::Cancellable> disposables_;
    bool thumbnailLayoutQueued_ = false;
};

}  // namespace app
