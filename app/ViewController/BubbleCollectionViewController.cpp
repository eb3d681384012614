#include "app/ViewController/BubbleCollectionViewController.h"

#include <QPropertyAnimation>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Views/AttachmentThumbnailCache.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

using framework::MessageAction;

qvlogging::Logger& listLog() { return *qvlogging::LoggerProvider::shared(); }

constexpr framework::AvatarStyle kListAvatarStyles[] = {framework::AvatarStyle::vessa, framework::AvatarStyle::quorvin};
constexpr BubbleContentKind kListContentKinds[] = {BubbleContentKind::text, BubbleContentKind::image,
                                                   BubbleContentKind::voice};

QIcon actionIcon(const MessageAction& action) {
    if (action.image()) return QIcon(QPixmap::fromImage(framework::toQImage(action.image())));
    static const std::map<std::string, QString> symbols{{"trash", QStringLiteral("edit-delete")},
                                                        {"doc.on.doc", QStringLiteral("edit-copy")}};
    if (auto found = symbols.find(action.systemImageName()); found != symbols.end()) return QIcon::fromTheme(found->second);
    return {};
}

bool answersTrigger(const MessageAction& action, MessageAction::TriggerType trigger) {
    const auto& triggers = action.triggerTypes();
    return std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
}

}  // namespace

// --- loading header and menus ---------------------------------------------------------

LoadingIndicatorCell::LoadingIndicatorCell(QWidget* parent) : uikit::CollectionViewCell(parent) {}

uikit::Spinner* LoadingIndicatorCell::activityIndicator() {
    if (!activityIndicator_) {
        activityIndicator_ = new uikit::Spinner(uikit::Spinner::Style::medium, this);
        activityIndicator_->hide();
        activityIndicator_->resize(activityIndicator_->sizeHint());
        activityIndicator_->move(rect().center() - activityIndicator_->rect().center());
    }
    return activityIndicator_;
}

void LoadingIndicatorCell::resizeEvent(QResizeEvent* event) {
    uikit::CollectionViewCell::resizeEvent(event);
    if (activityIndicator_) activityIndicator_->move(rect().center() - activityIndicator_->rect().center());
}

QColor BubbleActionMenu::destructiveColor() {
    const auto theme = framework::ThemeManager::shared().current();
    return theme ? uikit::toQColor(theme->red()) : QColor(Qt::red);
}

void BubbleActionMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (!action || !action->property(kDestructive).toBool()) return;
    const QColor red = destructiveColor();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        option->palette.setColor(role, red);
}

// --- the list -------------------------------------------------------------------------

BubbleCollectionViewController::BubbleCollectionViewController(SortOrder sortOrder, QWidget* parent)
    : uikit::ViewController(parent),
      sortOrder_(sortOrder),
      filterView_(new FilterSettingsView(this)),
      collectionView_(new uikit::CollectionView(this)) {
    collectionView_->setDataSource(this);
    const auto theme = framework::ThemeManager::shared().current();
    if (theme) collectionView_->setLineSpacing(theme->defaultSpacing());
    // Later themes: a new spacing invalidates the layout (the current one
    // was applied above).
    auto first = std::make_shared<bool>(true);
    auto respace = whileWidgetLives(collectionView_, [](uikit::CollectionView& layout, const framework::ThemeRef& next) {
        if (layout.lineSpacing() != next->defaultSpacing()) layout.setLineSpacing(next->defaultSpacing());
    });
    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        [respace, first](const framework::ThemeRef& next) mutable {
            if (std::exchange(*first, false) || !next) return;
            respace(next);
        }));
}

BubbleCollectionViewController::~BubbleCollectionViewController() {
    collectionView_->setDataSource(nullptr);
    disposables_.clear();
}

void BubbleCollectionViewController::viewDidLoad() {
    auto first = std::make_shared<bool>(true);
    auto redrawAvatars = whileWidgetLives(this, [](BubbleCollectionViewController& list) {
        list.forgetMeasuredHeights();
        list.collectionView_->reloadData();
    });
    themeObservationTokens.push_back(framework::SharedDefaults::shared().avatarStyle.publisher().subscribe(
        [redrawAvatars, first](const framework::AvatarStyle&) {
            if (std::exchange(*first, false)) return;
            platform::MainQueue::async(redrawAvatars);
        }));
    // A picture's thumbnail arrives after its row was measured by the
    // placeholder: measure again, once for a burst of them.
    connect(&AttachmentThumbnailCache::shared(), &AttachmentThumbnailCache::thumbnailReady, this,
            whileWidgetLives(this, [](BubbleCollectionViewController& list, const QString&) {
                if (std::exchange(list.thumbnailLayoutQueued_, true)) return;
                platform::MainQueue::async(whileWidgetLives(&list, [](BubbleCollectionViewController& queued) {
                    queued.thumbnailLayoutQueued_ = false;
                    queued.collectionView_->invalidateLayout();
                }));
            }));
    setupCollectionView();
    setupFilterView();
}

void BubbleCollectionViewController::setupCollectionView() {
    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](BubbleCollectionViewController& list, const framework::ThemeRef& theme) {
            if (!theme) return;
            list.collectionView_->setContentInsets(theme->defaultSpacing(), theme->defaultSpacing());
            QPalette palette = list.collectionView_->viewport()->palette();
            palette.setColor(QPalette::Window, uikit::toQColor(theme->defaultBackgroundColor()));
            list.collectionView_->viewport()->setPalette(palette);
        })));
    for (auto kind : kListContentKinds) {
        for (auto style : kListAvatarStyles) {
            const auto& type = bubbleContentType(kind);
            collectionView_->registerCell(BubbleCollectionViewCell::reuseIdentifier(type, style),
                                          [&type] { return new BubbleCollectionViewCell(type); });
        }
    }
    collectionView_->registerCell(QString::fromLatin1(kLoadingCellIdentifier), [] { return new LoadingIndicatorCell; });
    placeRightBarButton(filterBarButtonItem());
    bindDefaultTheme(this);
}

QToolButton* BubbleCollectionViewController::filterBarButtonItem() {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("filterButton"));
    button->setAutoRaise(true);
    button->setIcon(QIcon(QPixmap::fromImage(framework::Asset::vlFilter25h.image())));
    button->setToolTip(QString::fromStdString(framework::L10n::displayFilter()));
    connect(button, &QToolButton::clicked, this, [this] { showFilterView(); });
    return button;
}

void BubbleCollectionViewController::placeRightBarButton(QToolButton* button) {
    if (rightBarButton_) rightBarButton_->deleteLater();
    rightBarButton_ = button;
    navigationItem().rightBarButtonItems = {QPointer<QWidget>(button)};
    if (!button) return;
    // The kit's bar draws no items itself: the button stands at its right end.
    QWidget* host = this;
    if (auto* navigation = navigationControllerOf(*this)) host = navigation->navigationBar();
    button->setParent(host);
    button->adjustSize();
    button->move(host->width() - button->width() - 8, std::max(0, (std::min(host->height(), 44) - button->height()) / 2));
    button->show();
    button->raise();
}

void BubbleCollectionViewController::setupFilterView() {
    filterView_->raise();
    placeFilterView(false);
}

void BubbleCollectionViewController::placeFilterView(bool shown) {
    const int height = std::max(0, filterView_->sizeHint().height());
    filterView_->setGeometry(0, shown ? -5 : -height, width(), height);
    placeList(shown);
}

// While the bar is out the list starts below it: drawn over the list, the
// bar hid the first row and its choices were hard to read.
void BubbleCollectionViewController::placeList(bool belowFilter) {
    const int top = belowFilter ? std::max(0, filterView_->sizeHint().height() - 5) : 0;
    collectionView_->setGeometry(rect().adjusted(0, top, 0, 0));
}

void BubbleCollectionViewController::showFilterView() {
    listLog().info("Did Press Show Filter Button");
    toggleFilter_ = !toggleFilter_;
    navigationItem().hidesBackButton = toggleFilter_;
    updateFilterButton();
    const int height = std::max(0, filterView_->sizeHint().height());
    auto* animation = new QPropertyAnimation(filterView_, "geometry", this);
    animation->setDuration(300);
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(0.7);
    animation->setEasingCurve(curve);
    animation->setEndValue(QRect(0, toggleFilter_ ? -5 : -height, width(), height));
    filterView_->raise();
    // Sliding in, the list makes room at once; sliding out, once it is gone.
    if (toggleFilter_) placeList(true);
    else connect(animation, &QPropertyAnimation::finished, this, [this] { placeList(toggleFilter_); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BubbleCollectionViewController::updateFilterButton() {
    if (!toggleFilter_) {
        placeRightBarButton(filterBarButtonItem());
        return;
    }
    auto* done = new QToolButton;
    done->setObjectName(QStringLiteral("doneButton"));
    done->setAutoRaise(true);
    done->setText(QString::fromStdString(framework::L10n::done()));
    connect(done, &QToolButton::clicked, this, [this] { showFilterView(); });
    placeRightBarButton(done);
}

namespace {

using BubbleDate = std::optional<framework::BubbleItem::Date>;

bool datePrecedes(const BubbleDate& da, const BubbleDate& db, BubbleCollectionViewController::SortOrder order) {
    using SortOrder = BubbleCollectionViewController::SortOrder;
    // Undated items stand at the newest end: last ascending, first descending.
    if (!da || !db) return order == SortOrder::ascending ? (da && !db) : (!da && db);
    return order == SortOrder::ascending ? *da < *db : *da > *db;
}

}  // namespace

bool BubbleCollectionViewController::precedes(const framework::BubbleItem& a, const framework::BubbleItem& b,
                                              SortOrder order) {
    return datePrecedes(a.date(), b.date(), order);
}

void BubbleCollectionViewController::sortBubbleItems() {
    // Each item's date is read once: an item may compute it from its
    // entries (a whole contact's timeline), and a date that moves while
    // the sort runs would make the comparison no ordering at all.
    if (bubbleItems_.size() < 2) return;
    std::vector<std::pair<BubbleDate, std::size_t>> keyed;
    keyed.reserve(bubbleItems_.size());
    for (std::size_t index = 0; index < bubbleItems_.size(); ++index) keyed.emplace_back(bubbleItems_[index]->date(), index);
    const SortOrder order = sortOrder_;
    const auto before = [order](const auto& a, const auto& b) { return datePrecedes(a.first, b.first, order); };
    // Lists mostly come sorted already (a conversation's bubbles).
    if (std::is_sorted(keyed.begin(), keyed.end(), before)) return;
    std::stable_sort(keyed.begin(), keyed.end(), before);
    ItemList sorted;
    sorted.reserve(bubbleItems_.size());
    std::vector<RowHeight> carried(bubbleItems_.size());
    for (const auto& [date, index] : keyed) {
        if (index < rowHeights_.size()) carried[sorted.size()] = rowHeights_[index];
        sorted.push_back(std::move(bubbleItems_[index]));
    }
    bubbleItems_ = std::move(sorted);
    rowHeights_ = std::move(carried);
}

void BubbleCollectionViewController::setBubbleItems(ItemList items, std::function<void(bool)> completion) {
    replaceBubbleItems(std::move(items));
    collectionView_->reloadData();
    if (completion) completion(true);
}

void BubbleCollectionViewController::appendBubbleItems(ItemList items) {
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    if (items.empty()) return;
    const auto precedesItem = [this](const auto& a, const auto& b) { return precedes(*a, *b, sortOrder_); };
    if ((!bubbleItems_.empty() && precedesItem(items.front(), bubbleItems_.back())) ||
        !std::is_sorted(items.begin(), items.end(), precedesItem)) {
        ItemList all = bubbleItems_;
        all.insert(all.end(), items.begin(), items.end());
        return setBubbleItems(std::move(all));
    }
    const int from = static_cast<int>(bubbleItems_.size());
    const int count = static_cast<int>(items.size());
    bubbleItems_.insert(bubbleItems_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    rowHeights_.resize(bubbleItems_.size());
    collectionView_->insertItems(from, count);
}

void BubbleCollectionViewController::replaceBubbleItemsAt(const std::vector<int>& rows, const ItemList& items) {
    if (rows.empty()) return;
    if (items.size() != bubbleItems_.size()) return setBubbleItems(items);
    std::vector<int> changed;
    changed.reserve(rows.size());
    for (const int row : rows) {
        if (row < 0 || row >= static_cast<int>(items.size()) || !items[static_cast<std::size_t>(row)]) continue;
        const auto index = static_cast<std::size_t>(row);
        // The row's height stays only for an item that draws the same bubble.
        if (index < rowHeights_.size() && !showsAlike(*bubbleItems_[index], *items[index])) rowHeights_[index] = {};
        bubbleItems_[index] = items[index];
        cellHeightDict_.erase(row);
        changed.push_back(row);
    }
    collectionView_->reloadItems(changed);
}

void BubbleCollectionViewController::reloadRowsShownOtherwise() {
    std::vector<int> rows;
    const std::size_t measured = std::min(rowHeights_.size(), bubbleItems_.size());
    for (std::size_t index = 0; index < measured; ++index) {
        const auto& entry = rowHeights_[index];
        if (!entry.measured() || entry.shown == shownFingerprint(*bubbleItems_[index])) continue;
        cellHeightDict_.erase(static_cast<int>(index));
        rows.push_back(static_cast<int>(index));
    }
    if (!rows.empty()) collectionView_->reloadItems(rows);
}

void BubbleCollectionViewController::replaceBubbleItems(ItemList items) {
    cellHeightDict_.clear();
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    rowHeights_ = carryHeights(items);
    bubbleItems_ = std::move(items);
    sortBubbleItems();
}

std::vector<BubbleCollectionViewController::RowHeight> BubbleCollectionViewController::carryHeights(const ItemList& after) {
    const ItemList& before = bubbleItems_;
    const std::vector<RowHeight>& heights = rowHeights_;
    std::vector<RowHeight> carried(after.size());
    // One table of the measured rows by their items: the list shown now's
    // (a re-sorted or re-filtered history lists the very items again) and,
    // for a list that keeps them, those kept of rows left out before whose
    // items still live. A row shown now wins over an entry kept of its item
    // earlier: an item appended again was measured anew.
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    struct Measured {
        std::uint32_t row = none;   // in `before`
        std::uint32_t kept = none;  // in `leftOut_`
    };
    std::unordered_map<const framework::BubbleItem*, Measured> byItem;
    for (std::size_t row = 0; row < before.size() && row < heights.size(); ++row)
        if (heights[row].measured()) byItem[before[row].get()].row = static_cast<std::uint32_t>(row);
    if (keepLeftOut_)
        for (std::size_t index = 0; index < leftOut_.size(); ++index)
            if (auto live = leftOut_[index].item.lock())
                byItem.try_emplace(live.get(), Measured{none, static_cast<std::uint32_t>(index)});
    // What is found by its item leaves the table; what stays is what
    // `after` leaves out.
    std::vector<std::uint32_t> unmatched;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keptFor;  // row of `after`, entry of `leftOut_`
    for (std::size_t row = 0; row < after.size(); ++row) {
        const auto found = byItem.find(after[row].get());
        if (found != byItem.end() && found->second.row != none) {
            carried[row] = heights[found->second.row];
        } else {
            if (found != byItem.end()) keptFor.emplace_back(static_cast<std::uint32_t>(row), found->second.kept);
            unmatched.push_back(static_cast<std::uint32_t>(row));
        }
        if (found != byItem.end()) byItem.erase(found);
    }
    // New items over what the list showed before (a republished
    // conversation's bubbles over the same messages) are matched by their
    // identifiers, made only for the rows left over on both sides.
    std::unordered_map<std::uint64_t, std::uint32_t> byIdentifier;
    if (!unmatched.empty())
        for (const auto& [item, measured] : byItem)
            if (measured.row != none) byIdentifier.emplace(identifierDigest(*item), measured.row);
    if (!byIdentifier.empty())
        for (const auto row : unmatched) {
            const auto found = byIdentifier.find(identifierDigest(*after[row]));
            // Two identifiers of one digest only miss the height: the items
            // must draw the same bubble.
            if (found != byIdentifier.end() && showsAlike(*before[found->second], *after[row]))
                carried[row] = heights[found->second];
        }
    for (const auto& [row, kept] : keptFor)
        if (!carried[row].measured()) carried[row] = leftOut_[kept].height;
    if (!keepLeftOut_) return carried;
    std::vector<LeftOutHeight> stillLeftOut;
    stillLeftOut.reserve(byItem.size());
    for (const auto& [item, measured] : byItem)
        stillLeftOut.push_back(measured.row != none ? LeftOutHeight{before[measured.row], heights[measured.row]}
                                                    : std::move(leftOut_[measured.kept]));
    leftOut_ = std::move(stillLeftOut);
    return carried;
}

void BubbleCollectionViewController::scrollToBottom(bool animated) {
    if (bubbleItems_.empty()) return;
    collectionView_->layoutIfNeeded();
    const int count = collectionView_->numberOfItems();
    if (count >= 1) collectionView_->scrollToItem(count - 1, uikit::CollectionView::ScrollPosition::bottom, animated);
}

void BubbleCollectionViewController::stopAudioPlayback() {
    for (const auto& [row, cell] : collectionView_->visibleCells()) {
        auto* bubble = qobject_cast<BubbleCollectionViewCell*>(cell);
        if (!bubble) continue;
        auto* audio = qobject_cast<BubbleAudioDetailContentView*>(bubble->wrapper()->bubbleContentView());
        if (audio) audio->audioPlayerView()->stopPlayback();
    }
}

void BubbleCollectionViewController::viewWillAppear() {
    uikit::ViewController::viewWillAppear();
    if (rightBarButton_ && rightBarButton_->parentWidget() != this) rightBarButton_->show();
}

void BubbleCollectionViewController::viewWillDisappear() {
    uikit::ViewController::viewWillDisappear();
    stopAudioPlayback();
    // The button stands on the navigation bar, which the next screen pushed
    // shares: left shown, the filter's "Done" would stay over that screen.
    if (rightBarButton_ && rightBarButton_->parentWidget() != this) rightBarButton_->hide();
}

void BubbleCollectionViewController::willTransition(const uikit::TraitCollection& newCollection) {
    uikit::ViewController::willTransition(newCollection);
    cellHeightDict_.clear();
    forgetMeasuredHeights();  // fonts and sizes may differ
    collectionView_->invalidateLayout();
    collectionView_->reloadData();
}

void BubbleCollectionViewController::resizeEvent(QResizeEvent* event) {
    uikit::ViewController::resizeEvent(event);
    placeFilterView(toggleFilter_);
    if (rightBarButton_) placeRightBarButton(rightBarButton_.data());
    const QSize size = this->size();
    if (oldSize_ && *oldSize_ != size) {
        listLog().info("size change to (" + std::to_string(size.width()) + ", " + std::to_string(size.height()) + ")");
        // The list laid itself out again when it took its new width, its
        // first shown row kept in place; only heights given in the table,
        // which it may have used for that, call for another pass.
        if (!cellHeightDict_.empty()) {
            cellHeightDict_.clear();
            collectionView_->invalidateLayout();
        }
    }
    oldSize_ = size;
}

// --- rows -------------------------------------------------------------------------------

int BubbleCollectionViewController::numberOfItems(uikit::CollectionView&) { return static_cast<int>(bubbleItems_.size()); }

QSizeF BubbleCollectionViewController::sizeForItem(uikit::CollectionView& list, int row) {
    const double w = list.viewport()->width();
    if (auto cached = cellHeightDict_.find(row); cached != cellHeightDict_.end()) return {w, cached->second};
    if (row < 0 || row >= static_cast<int>(bubbleItems_.size())) return {w, 0};
    if (auto known = knownHeight(row)) return {w, *known};
    const auto& shared = bubbleItems_[static_cast<std::size_t>(row)];
    const auto& item = *shared;
    // The cell lays its parts out at the viewport's width (the list's less a
    // shown scroll bar): measured wider, a text could wrap once more in the
    // cell than in its row and be cut off.
    const double available = list.layoutWidth();
    const double bubble = BubbleCellWrapperView::size(item, bubbleContentType(item.detailContent()), available).height();
    const float height = uikit::CollectionView::rowHeight(std::max(minimumRowHeight(), bubble));
    ++bubblesMeasured_;
    const auto index = static_cast<std::size_t>(row);
    if (rowHeights_.size() < bubbleItems_.size()) rowHeights_.resize(bubbleItems_.size());
    if (static_cast<float>(available) != heightsWidth_) {
        forgetMeasuredHeights();
        heightsWidth_ = static_cast<float>(available);
    }
    rowHeights_[index] = {height, shownFingerprint(item)};
    return {w, height};
}

void BubbleCollectionViewController::forgetMeasuredHeights() {
    std::fill(rowHeights_.begin(), rowHeights_.end(), RowHeight{});
    leftOut_.clear();
}

const BubbleCollectionViewController::RowHeight* BubbleCollectionViewController::measuredAt(int row) const {
    if (row < 0 || row >= static_cast<int>(bubbleItems_.size()) || row >= static_cast<int>(rowHeights_.size())) return nullptr;
    const auto& entry = rowHeights_[static_cast<std::size_t>(row)];
    return entry.measured() && heightsWidth_ == static_cast<float>(measuringWidth()) ? &entry : nullptr;
}

double BubbleCollectionViewController::measuringWidth() const { return collectionView_->layoutWidth(); }

double BubbleCollectionViewController::minimumRowHeight() {
    // The avatar's height is its base edge whatever the style: asked for
    // every row of a long list, the style's width is not read from the
    // defaults for it.
    return 3 * BubbleCellWrapperView::padding() + framework::AvatarConstants::baseEdge();
}

std::optional<double> BubbleCollectionViewController::knownHeightOfItem(int row) const {
    // The row's entry is its item's: every path that gives a row another
    // item moves, carries or clears it. Asked for every row of a long list,
    // so read without the item.
    const auto* entry = measuredAt(row);
    if (!entry) return std::nullopt;
    return entry->height;
}

std::optional<double> BubbleCollectionViewController::knownHeight(int row) {
    const auto* entry = measuredAt(row);
    // Unless the item shows another title or text by now (the history's
    // contact named anew after the list was laid out): its row is then
    // measured again.
    if (!entry || entry->shown != shownFingerprint(*bubbleItems_[static_cast<std::size_t>(row)])) return std::nullopt;
    return entry->height;
}

std::uint64_t BubbleCollectionViewController::identifierDigest(const framework::BubbleItem& item) {
    return std::hash<std::string>{}(item.uniqueIdentifier());
}

std::uint32_t BubbleCollectionViewController::shownFingerprint(const framework::BubbleItem& item) {
    if (dynamic_cast<const ChatMessageBubble*>(&item)) return 0;
    const std::hash<std::string> hash;
    const auto mix = [](std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    const auto title = item.title();
    std::size_t seed = mix(title ? 1 : 2, title ? hash(*title) : 0);
    // The parts that take a line or room of their own: the chat-state line
    // (a timeline whose contact came to have a chat address), the avatar's
    // inset and the date line (the date itself is not read: a long list
    // reads each date once, to sort).
    seed = mix(seed, (item.showChatStateLabel() ? 1u : 0u) | (item.avatarDataSource() ? 2u : 0u) |
                         (item.showDate() ? 4u : 0u));
    const auto content = item.detailContent();
    seed = mix(seed, content.index());
    if (const auto* text = std::get_if<framework::BubbleTextDetailContent>(&content)) {
        seed = mix(seed, hash(text->text));
        seed = mix(seed, text->numberOfLines ? static_cast<std::size_t>(*text->numberOfLines) + 1 : 0);
    }
    return static_cast<std::uint32_t>(seed ^ (seed >> 32)) | 1;  // never 0, the message bubbles' value
}

bool BubbleCollectionViewController::showsAlike(const framework::BubbleItem& a, const framework::BubbleItem& b) {
    if (&a == &b) return true;
    // Two bubbles over one message read everything they show from it when
    // asked: they show alike without copying its text twice (a list of
    // thousands compares each of them on every page).
    if (const auto* ma = dynamic_cast<const ChatMessageBubble*>(&a))
        if (const auto* mb = dynamic_cast<const ChatMessageBubble*>(&b); mb && ma->message() == mb->message()) return true;
    if (!a.isEqual(b) || a.title() != b.title()) return false;
    const auto ca = a.detailContent(), cb = b.detailContent();
    if (ca.index() != cb.index()) return false;
    const auto* ta = std::get_if<framework::BubbleTextDetailContent>(&ca);
    const auto* tb = std::get_if<framework::BubbleTextDetailContent>(&cb);
    return !ta || (ta->text == tb->text && ta->numberOfLines == tb->numberOfLines);
}

uikit::CollectionViewCell* BubbleCollectionViewController::cellForItem(uikit::CollectionView& list, int row) {
    if (row < 0 || row >= static_cast<int>(bubbleItems_.size())) return nullptr;
    const auto& item = bubbleItems_[static_cast<std::size_t>(row)];
    const auto style = framework::SharedDefaults::shared().avatarStyle.wrappedValue();
    const auto& type = bubbleContentType(item->detailContent());
    auto* cell = qobject_cast<BubbleCollectionViewCell*>(
        list.dequeueReusableCell(BubbleCollectionViewCell::reuseIdentifier(type, style), row));
    if (!cell) return nullptr;
    cell->update(item, this, this);
    return cell;
}

void BubbleCollectionViewController::didEndDisplaying(uikit::CollectionView&, uikit::CollectionViewCell&, int row) {
    if (!cellHeightDict_.empty() && cellHeightDict_.count(row)) return;
    cellHeightDict_.clear();
}

double BubbleCollectionViewController::headerHeight(uikit::CollectionView&) { return loadingHeaderHeight(); }

uikit::CollectionViewCell* BubbleCollectionViewController::headerView(uikit::CollectionView& list) {
    return list.dequeueReusableCell(QString::fromLatin1(kLoadingCellIdentifier), -1);
}

// --- actions ------------------------------------------------------------------------

std::function<void(BubbleCollectionViewController::Outcome)> BubbleCollectionViewController::actionCompletion(
    const std::shared_ptr<framework::MessageAction>& action) {
    // Actions complete on any thread; the list is touched on the main queue.
    auto reload = whileWidgetLives(this, [action](BubbleCollectionViewController& list) {
        if (action) list.reloadAfterAction(list, *action);
    });
    return [reload](Outcome outcome) {
        if (outcome != Outcome::needReload) return;
        platform::MainQueue::async(reload);
    };
}

void BubbleCollectionViewController::reloadAfterAction(BubbleCollectionViewController&, const framework::MessageAction&) {
    platform::MainQueue::async(
        whileWidgetLives(this, [](BubbleCollectionViewController& list) { list.collectionView_->reloadData(); }));
}

void BubbleCollectionViewController::didSingleTap(QWidget* cell, const std::shared_ptr<framework::BubbleItem>& item) {
    if (item) performActions(item->actions(), MessageAction::TriggerType::singlePress, cell);
}

void BubbleCollectionViewController::didDoubleTap(QWidget* cell, const std::shared_ptr<framework::BubbleItem>& item) {
    if (item) performActions(item->actions(), MessageAction::TriggerType::doubleTap, cell);
}

void BubbleCollectionViewController::showMenu(BubbleActionMenu* menu, QPoint global) {
    if (shownMenu_) shownMenu_->close();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    shownMenu_ = menu;
    menu->popup(global);
}

void BubbleCollectionViewController::performActions(const std::vector<std::shared_ptr<MessageAction>>& actions,
                                                    MessageAction::TriggerType trigger, QWidget* sourceView) {
    std::vector<std::shared_ptr<MessageAction>> kept;
    for (const auto& action : actions)
        if (action && answersTrigger(*action, trigger)) kept.push_back(action);
    if (kept.empty()) return;
    if (kept.size() == 1 && kept.front()->allowDirectExecution()) {
        kept.front()->action()(this, sourceView, actionCompletion(kept.front()));
        return;
    }
    // The action sheet: one entry per action, the cancel entry last.
    auto* sheet = new BubbleActionMenu(this);
    sheet->setObjectName(QStringLiteral("actionSheet"));
    QPointer<QWidget> source(sourceView);
    for (const auto& action : kept) {
        auto* entry = sheet->addAction(QString::fromStdString(action->title()));
        QObject::connect(entry, &QAction::triggered, this,
                         whileWidgetLives(this, [source, action](BubbleCollectionViewController& list, bool) {
                             action->action()(&list, source.data(), list.actionCompletion(action));
                         }));
    }
    sheet->addAction(QString::fromStdString(framework::L10n::cancel()));
    const QPoint at = sourceView ? sourceView->mapToGlobal(sourceView->rect().center()) : mapToGlobal(rect().center());
    showMenu(sheet, at);
}

BubbleActionMenu* BubbleCollectionViewController::makeContextMenu(QPointF point) {
    const auto row = collectionView_->indexAt(point);
    if (!row || *row >= static_cast<int>(bubbleItems_.size())) return nullptr;
    const auto item = bubbleItems_[static_cast<std::size_t>(*row)];
    std::vector<std::shared_ptr<MessageAction>> kept;
    for (const auto& action : item->actions())
        if (action && answersTrigger(*action, MessageAction::TriggerType::longPress)) kept.push_back(action);
    if (kept.empty()) return nullptr;
    // One group per action type, in the type's order; a group keeps its order.
    std::map<MessageAction::ActionType, std::vector<std::shared_ptr<MessageAction>>> groups;
    for (const auto& action : kept) groups[action->actionType()].push_back(action);

    auto* menu = new BubbleActionMenu(this);
    menu->setObjectName(QStringLiteral("contextMenu"));
    const QString title = QString::fromStdString(item->title().value_or(std::string()));
    menu->setTitle(title);
    if (!title.isEmpty()) menu->addSection(title);
    const int index = *row;
    bool firstGroup = true;
    for (const auto& [type, group] : groups) {
        if (!std::exchange(firstGroup, false)) menu->addSeparator();
        for (const auto& action : group) {
            auto* entry = menu->addAction(actionIcon(*action), QString::fromStdString(action->title()));
            entry->setProperty(BubbleActionMenu::kDestructive, type == MessageAction::ActionType::itemDeletion);
            QObject::connect(entry, &QAction::triggered, this,
                             whileWidgetLives(this, [index, action](BubbleCollectionViewController& list, bool) {
                                 QWidget* view = list.collectionView_->cellForItem(index);
                                 if (!view) view = list.collectionView_;
                                 action->action()(&list, view, list.actionCompletion(action));
                             }));
        }
    }
    return menu;
}

void BubbleCollectionViewController::contextMenuRequested(uikit::CollectionView&, QPointF point, QPoint global) {
    if (auto* menu = makeContextMenu(point)) showMenu(menu, global);
}

}  // namespace app
