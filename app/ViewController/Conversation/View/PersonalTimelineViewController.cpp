#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"

#include <atomic>

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "DazErerKit/UserConversationModel.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/CallItem.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/ViewController/ContactUserActivity.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/Views/ContactAvatarViewDataSource.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/DefaultAvatarView.h"
#include "framework/Views/Asset.h"
#include "platform/AppLifecycle.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationItem.h"

namespace app {

namespace {

qvlogging::Logger& timelineScreenLog() { return *qvlogging::LoggerProvider::shared(); }
void traceLine(const std::string& text) { timelineScreenLog().info("[Conversation] " + text); }

using MessagePtr = std::shared_ptr<framework::VelistoMessageModel>;

// The messages' event identifiers, as a bracketed list (no message text).
template <class List>
std::string identifierList(const List& messages) {
    std::string text = "[";
    for (const auto& message : messages) {
        if (!message) continue;
        if (text.size() > 1) text += ", ";
        text += message->eventIdentifier().uuidString();
    }
    return text + "]";
}

// What an item of a list is to the call or voicemail shown in its row.
enum class EntryInRow {
    otherBubble,     // no call or voicemail of the shown one's id
    unchangedEntry,  // the shown entry, every field alike
    changedEntry,    // the shown entry, changed at the PBX under its id
};

EntryInRow entryInRow(const framework::BubbleItem& shown, const framework::BubbleItem& listed) {
    if (&shown == &listed) return EntryInRow::unchangedEntry;
    if (const auto* call = dynamic_cast<const CallItem*>(&shown)) {
        const auto* other = dynamic_cast<const CallItem*>(&listed);
        if (!other || other->id != call->id) return EntryInRow::otherBubble;
        return call->sameEntry(*other) ? EntryInRow::unchangedEntry : EntryInRow::changedEntry;
    }
    if (const auto* voicemail = dynamic_cast<const QVVoiceMail*>(&shown)) {
        const auto* other = dynamic_cast<const QVVoiceMail*>(&listed);
        if (!other || other->id != voicemail->id) return EntryInRow::otherBubble;
        return voicemail->sameEntry(*other) ? EntryInRow::unchangedEntry : EntryInRow::changedEntry;
    }
    return EntryInRow::otherBubble;
}

// Whether `list` begins with bubbles that show as the shown ones do, with
// no call or voicemail among them changed under its id.
bool startsWithShownBubbles(const BubbleCollectionViewController::ItemList& shown,
                            const BubbleCollectionViewController::ItemList& list) {
    if (list.size() < shown.size()) return false;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (!list[i] || !BubbleCollectionViewController::showsAlike(*shown[i], *list[i]) ||
            entryInRow(*shown[i], *list[i]) == EntryInRow::changedEntry)
            return false;
    return true;
}

// Whether two message bubbles hold two copies of one message in one place
// (the store's copy swapped in by a save of its read state).
bool otherCopyOfOneMessage(const framework::BubbleItem& a, const framework::BubbleItem& b) {
    const auto* own = dynamic_cast<const ChatMessageBubble*>(&a);
    const auto* theirs = dynamic_cast<const ChatMessageBubble*>(&b);
    return own && theirs && own->message() != theirs->message() &&
           own->message()->eventIdentifier() == theirs->message()->eventIdentifier() &&
           own->message()->creationDate() == theirs->message()->creationDate();
}

// The rows of `list` that hold another copy of the message shown there, or
// the call or voicemail shown there changed under its id, when `list` draws
// the other rows as shown; none when it draws other rows. Those rows alone
// are updated: the rest keep their cells and heights.
std::optional<std::vector<int>> rowsWithOtherCopies(const BubbleCollectionViewController::ItemList& shown,
                                                    const BubbleCollectionViewController::ItemList& list) {
    if (shown.size() != list.size()) return std::nullopt;
    std::vector<int> rows;
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (!list[row]) return std::nullopt;
        // Checked first: a copy that shows alike is still taken, or the row
        // would go on showing the copy the conversation no longer holds.
        if (otherCopyOfOneMessage(*shown[row], *list[row])) {
            rows.push_back(static_cast<int>(row));
            continue;
        }
        // An entry the PBX changed under its id (a missed call answered
        // after all, a corrected talk time, name or recording) is taken,
        // whether or not it shows alike; one unchanged keeps its row, and a
        // voicemail there the recording it fetched.
        switch (entryInRow(*shown[row], *list[row])) {
            case EntryInRow::changedEntry: rows.push_back(static_cast<int>(row)); continue;
            case EntryInRow::unchangedEntry:
                // Another item of the same entry that draws otherwise (its
                // caller filed under another contact) is taken all the same.
                if (shown[row] != list[row] && !BubbleCollectionViewController::showsAlike(*shown[row], *list[row]))
                    rows.push_back(static_cast<int>(row));
                continue;
            case EntryInRow::otherBubble: break;
        }
        if (!BubbleCollectionViewController::showsAlike(*shown[row], *list[row])) return std::nullopt;
    }
    return rows;
}

// The scene whose window shows `widget`, if any.
uikit::WindowScene* sceneShowing(const QWidget& widget) {
    const QWidget* window = widget.window();
    for (const auto& session : uikit::SceneApplication::shared().openSessions())
        if (auto* scene = session->scene(); scene && scene->window() == window) return scene;
    return nullptr;
}

bool unreadIncoming(const framework::VelistoMessageModel& message) {
    const auto state = message.state();
    return !message.outgoing() && (!state || *state != dazererkit::MessageStateModel::read);
}

}  // namespace

PersonalTimelineViewController::PersonalTimelineViewController(FilterablePersonalTimeline::Ptr timeline, QWidget* parent)
    : BubbleCollectionViewController(SortOrder::ascending, parent), timeline_(std::move(timeline)) {
    setObjectName(QStringLiteral("PersonalTimelineViewController"));
    if (timeline_ && timeline_->contact()) setTitle(QString::fromStdString(timeline_->contact()->displayName()));
}

PersonalTimelineViewController::~PersonalTimelineViewController() = default;

TimelineConversationRef PersonalTimelineViewController::conversation() const {
    return timeline_ ? timeline_->personalTimeline()->conversation() : nullptr;
}

std::optional<std::string> PersonalTimelineViewController::callTarget() const {
    if (!timeline_) return std::nullopt;
    if (const auto& contact = timeline_->contact()) {
        const auto numbers = contact->phoneNumbers();
        for (const auto& number : numbers)
            if (number && number->isDefault && !number->handle.empty()) return number->handle;
        for (const auto& number : numbers)
            if (number && !number->handle.empty()) return number->handle;
    }
    for (const auto& call : timeline_->personalTimeline()->timelineEvents().calls)
        if (call && call->phoneNumber && !call->phoneNumber->handle.empty()) return call->phoneNumber->handle;
    return std::nullopt;
}

TextInputAccessoryView* PersonalTimelineViewController::chatInputAccessoryView() {
    if (!inputBar_) {
        inputBar_ = new TextInputAccessoryView(this);
        inputBar_->setDelegate(this);
        connect(inputBar_, &TextInputAccessoryView::heightChanged, this, [this] { layoutInputBar(); });
        // The screen loads when it is first shown: a child made then stays
        // hidden unless shown itself.
        inputBar_->show();
    }
    return inputBar_;
}

void PersonalTimelineViewController::setUpdatingList(bool value) {
    isUpdatingList_ = value;
    traceLine(std::string("Setting isUpdatinglist to ") + (value ? "true" : "false"));
    if (!value) traceLine("now false");
}

// --- life cycle ------------------------------------------------------------------------

void PersonalTimelineViewController::viewDidLoad() {
    BubbleCollectionViewController::viewDidLoad();
    // The conversation shows no filter: the right end of the bar holds the lock.
    if (rightBarButton()) rightBarButton()->hide();
    navigationItem().rightBarButtonItems.clear();
    chatInputAccessoryView();
    layoutInputBar();
    if (!timeline_) return;
    // A caller shown under a placeholder may turn out to be a known contact
    // (a colleague list arrived): the timeline is theirs from then on, and
    // so are the title and the conversation shown. Followed before the
    // conversation is read: a change in between would otherwise be lost
    // (a change drawn already is drawn again, to the same effect).
    auto followContact = whileWidgetLives(this, [](PersonalTimelineViewController& screen) { screen.contactChanged(); });
    disposables_.push_back(PersonalTimeline::contactChangesPublisher().subscribe(
        [followContact, shown = timeline_->personalTimeline().get()](const PersonalTimeline* changed) {
            if (changed == shown) platform::MainQueue::async(followContact);
        }));
    auto conversation = this->conversation();
    inputBar_->setTextPlaceHolder(conversation ? std::optional<std::string>(conversation->userId()) : std::nullopt);
    if (conversation && !conversation->userId().empty() && conversation->hasOmemo()) {
        if (auto rescan = ConversationServices::current().rescanUserDevices)
            platform::GlobalQueue::async([rescan, user = conversation->userId()] { rescan(user); });
    }
    buildTitleView();

    // Only the newest bubble is compared: the list itself is not copied.
    // The lists come on the main queue; the update they ask for is queued
    // once for a whole burst of them.
    auto showNewest = whileWidgetLives(this, [](PersonalTimelineViewController& screen, const auto& newest) {
        const auto& shown = screen.bubbleItems();
        bool scroll = shown.empty();
        if (!scroll) scroll = !newest || !shown.back()->isEqual(*newest);
        screen.updateDatasource(scroll);
    });
    disposables_.push_back(
        timeline_->uiListPublisher().subscribe([showNewest](const FilterablePersonalTimeline::BubbleList& list) {
            auto update = [showNewest, newest = list.empty() ? nullptr : list.back()]() mutable { showNewest(newest); };
            if (platform::MainQueue::isMainThread()) update();
            else platform::MainQueue::async(std::move(update));
        }));
    auto reloadInForeground = whileWidgetLives(this, [](PersonalTimelineViewController& screen) {
        timelineScreenLog().info("reloadData ");
        platform::MainQueue::async(
            whileWidgetLives(&screen, [](PersonalTimelineViewController& shown) { shown.updateDatasource(false); }));
    });
    disposables_.push_back(
        CatalystAppState::shared().isForground.subscribe([reloadInForeground](const bool& foreground) {
            if (foreground) platform::MainQueue::async(reloadInForeground);
        }));
    // The timeline's own list, made long before, is the one shown unless
    // the missed-only state narrows it.
    setBubbleItems(timeline_->currentFilter() == shownFilter() ? timeline_->uiList() : currentBubbles());
    setUpdatingList(false);
    updateUITiedToEncryption();
    followConversation(conversation);
}

void PersonalTimelineViewController::followConversation(const TimelineConversationRef& conversation) {
    conversationObservers_.clear();
    if (conversation) {
        auto first = std::make_shared<bool>(true);
        auto redrawEncryption =
            whileWidgetLives(this, [](PersonalTimelineViewController& screen) { screen.updateUITiedToEncryption(); });
        conversationObservers_.push_back(conversation->legacyDetectionStatePublisher().publisher().subscribe(
            [redrawEncryption, first](const framework::UserConversationModel::LegacyDetectionState&) {
                if (std::exchange(*first, false)) return;  // the state just drawn
                platform::MainQueue::async(redrawEncryption);
            }));
        // The conversation mirrored from the store publishes its decision
        // again for each message of a burst: one redraw, with the state the
        // burst ends in, stands for all of them.
        auto redrawQueued = std::make_shared<std::atomic<bool>>(false);
        conversationObservers_.push_back(conversation->shouldUseOmemoPublisher().publisher().subscribe(
            [redrawEncryption, redrawQueued](const bool&) {
                if (redrawQueued->exchange(true)) return;
                platform::MainQueue::asyncAfter(std::chrono::milliseconds(200), [redrawEncryption, redrawQueued]() mutable {
                    redrawQueued->store(false);
                    redrawEncryption();
                });
            }));
    }
}

void PersonalTimelineViewController::contactChanged() {
    const auto contact = timeline_->contact();
    timelineScreenLog().info("the conversation's contact changed");
    setTitle(QString::fromStdString(contact ? contact->displayName() : std::string()));
    const QPointer<QWidget> old = navigationItem().titleView;
    buildTitleView();
    const auto conversation = this->conversation();
    if (inputBar_)
        inputBar_->setTextPlaceHolder(conversation ? std::optional<std::string>(conversation->userId()) : std::nullopt);
    followConversation(conversation);
    // Lays the bar out once, with the new title and the new conversation's
    // lock; the bar hands the old title back to this screen, which lets it go.
    updateUITiedToEncryption();
    if (old) old->deleteLater();
    updateDatasource(false);
    // The calls kept in their rows now name the contact (a number's label
    // joins their text): a list of the same entries leaves those rows as
    // they were drawn.
    reloadRowsShownOtherwise();
}

void PersonalTimelineViewController::buildTitleView() {
    auto* title = new QWidget(this);
    title->setObjectName(QStringLiteral("conversationTitle"));
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The contact's avatar (picture or initials, with its presence) and
    // name: either opens the contact's detail.
    const auto& contact = timeline_->contact();
    if (contact) {
        using Kind = ContactAvatarViewDataSource::OnlineStateType;
        auto view = framework::DefaultAvatarView::with(
            framework::SharedDefaults::shared().showChatSateInAvatar.wrappedValue(), 2);
        view->setDataSource(ContactAvatarViewDataSource::make(contact, {Kind::pep, Kind::phone}));
        view->setDidSelectBlock(whileWidgetLives(
            this, [](PersonalTimelineViewController& screen) { screen.performAction("showContactDetail"); }));
        // The title view owns the avatar from here on.
        QWidget* avatar = view.release()->widget();
        avatar->setObjectName(QStringLiteral("titleAvatar"));
        avatar->setParent(title);
        avatar->setFixedSize(28, 28);
        row->addWidget(avatar);
    }
    auto* name = new QToolButton(title);
    name->setObjectName(QStringLiteral("nameButton"));
    name->setAutoRaise(true);
    name->setToolButtonStyle(Qt::ToolButtonTextOnly);
    name->setText(QString::fromStdString(contact ? contact->displayName() : std::string()) + QStringLiteral(" \u203A"));
    connect(name, &QToolButton::clicked, this, [this] { performAction("showContactDetail"); });
    row->addWidget(name);
    title->hide();
    navigationItem().titleView = title;
}

void PersonalTimelineViewController::viewDidAppear() {
    BubbleCollectionViewController::viewDidAppear();
    auto& center = platform::NotificationCenter::defaultCenter();
    appearanceObservers_.clear();
    auto reload = whileWidgetLives(this,
                                   [](PersonalTimelineViewController& screen) { screen.reloadMessagesFromService(true); });
    appearanceObservers_.push_back(center.addObserver(platform::AppLifecycle::kWillEnterForeground,
                                                      [reload](const auto&) { platform::MainQueue::async(reload); }));
    // The field is read on the main thread, whatever thread posts.
    auto persist = whileWidgetLives(this, [](PersonalTimelineViewController& screen) { screen.persistMessageDraft(); });
    appearanceObservers_.push_back(center.addObserver(platform::AppLifecycle::kDidEnterBackground,
                                                      [persist](const auto&) { platform::MainQueue::async(persist); }));
    markTimelineRead();
    // The window now shows this contact's conversation: a request for it
    // brings this window forward instead of opening another.
    if (timeline_ && timeline_->contact())
        if (auto* scene = sceneShowing(*this)) scene->setUserActivity(openDetailUserActivity(*timeline_->contact()));
    if (inputBar_) {
        inputBar_->raise();
        inputBar_->textView()->setFocus();
    }
}

void PersonalTimelineViewController::viewWillDisappear() {
    BubbleCollectionViewController::viewWillDisappear();
    if (auto* scene = sceneShowing(*this)) scene->setUserActivity(std::nullopt);
    persistMessageDraft();
    appearanceObservers_.clear();
}

void PersonalTimelineViewController::resizeEvent(QResizeEvent* event) {
    BubbleCollectionViewController::resizeEvent(event);
    layoutInputBar();
    if (presented_) presented_->setGeometry(rect());
    if (!firstLaunch_ && width() > 0 && height() > 0) {
        platform::MainQueue::async(whileWidgetLives(this, [](PersonalTimelineViewController& screen) {
            if (screen.firstLaunch_) return;
            screen.scrollToBottom(false);
            screen.setUpdatingList(false);
            screen.firstLaunch_ = true;
            screen.loadWhileTheListFits();
        }));
    }
}

void PersonalTimelineViewController::layoutInputBar() {
    if (!inputBar_) return;
    const int barHeight = inputBar_->sizeHint().height();
    inputBar_->setGeometry(0, height() - barHeight, width(), barHeight);
    // The list reaches 10 points under the bar's top edge.
    collectionView()->setGeometry(0, 0, width(), std::max(0, height() - barHeight + 10));
    inputBar_->raise();
}

// --- the list --------------------------------------------------------------------------

void PersonalTimelineViewController::updateDatasource(bool scrollToBottomAfterReloading) {
    if (!timeline_) return;
    // One update queued at a time: it reads the newest list when it runs,
    // so a burst of new messages draws once.
    scrollAfterQueuedUpdate_ = scrollAfterQueuedUpdate_ || scrollToBottomAfterReloading;
    if (std::exchange(datasourceUpdateQueued_, true)) return;
    platform::MainQueue::async(whileWidgetLives(this, [](PersonalTimelineViewController& screen) {
        screen.datasourceUpdateQueued_ = false;
        const bool scrollToBottomAfterReloading = std::exchange(screen.scrollAfterQueuedUpdate_, false);
        timelineScreenLog().info("reloadData");
        // The line is written even when the screen went meanwhile.
        auto scroll =
            whileWidgetLives(&screen, [](PersonalTimelineViewController& shown) { shown.scrollToBottom(true); });
        auto done = [scroll, scrollToBottomAfterReloading](bool) mutable {
            timelineScreenLog().info("animateUpdateBubbleItems");
            if (scrollToBottomAfterReloading) scroll();
        };
        screen.showCurrentBubbles(std::move(done));
        screen.loadWhileTheSecondRowShows();
    }));
}

void PersonalTimelineViewController::loadWhileTheSecondRowShows() {
    // The second row shown asks for older messages as it comes into view;
    // one already in view when the rows change (a short list, or one
    // shown before the first layout) asks here, or nothing would ask.
    const auto& items = bubbleItems();
    if (!firstLaunch_ || didRefreshOnce_ || isUpdatingList_ || nothingOlderStored_ || items.size() < 2 || !conversation() ||
        !ConversationServices::current().loadPreviousMessages || !collectionView()->visibleCells().count(1))
        return;
    startLoadFrom(items[1]);
}

void PersonalTimelineViewController::showCurrentBubbles(std::function<void(bool)> done) {
    // The timeline republishes what a page merge has just shown: a list
    // that draws the same bubbles keeps the shown one and its cells.
    // Checked first without making the list: a long conversation's page
    // would otherwise make every bubble again.
    if (auto rows = rowsOfOtherCopiesInTimelineList()) {
        replaceBubbleItemsAt(*rows, timeline_->uiList());
        return done(true);
    }
    auto list = currentBubbles();
    const auto& shown = bubbleItems();
    if (auto rows = rowsWithOtherCopies(shown, list)) {
        replaceBubbleItemsAt(*rows, list);
        return done(true);
    }
    // New messages after the shown ones (a message arriving) become rows
    // of their own: the shown rows keep their cells and heights.
    if (list.size() > shown.size() && startsWithShownBubbles(shown, list)) {
        appendBubbleItems({list.begin() + static_cast<std::ptrdiff_t>(shown.size()), list.end()});
        return done(true);
    }
    setBubbleItems(std::move(list), std::move(done));
}

FilterablePersonalTimeline::BubbleList PersonalTimelineViewController::currentBubbles() const {
    // The timeline's own list follows the conversation through the main
    // queue, so it can still lack a page that was merged here a moment ago;
    // read on the main thread, the conversation is never behind.
    const auto conversation = this->conversation();
    if (!conversation) {
        const auto events = timeline_->personalTimeline()->timelineEvents();
        return FilterablePersonalTimeline::calculateUIList(events, shownFilter(), events.messages);
    }
    return bubblesWith(conversation->messages().value_or(framework::UserConversationModel::MessageList{}));
}

PersonalTimelineFilter PersonalTimelineViewController::shownFilter() const {
    auto filter = timeline_->currentFilter();
    filter.byState = PersonalTimelineFilterByState::alle;
    return filter;
}

FilterablePersonalTimeline::BubbleList PersonalTimelineViewController::bubblesWith(
    const framework::UserConversationModel::MessageList& messages) const {
    return FilterablePersonalTimeline::calculateUIList(timeline_->personalTimeline()->timelineEvents(), shownFilter(),
                                                       messages);
}

void PersonalTimelineViewController::reloadMessagesFromService(bool scrollToBottomAfterReloading) {
    auto conversation = this->conversation();
    if (!conversation) {
        timelineScreenLog().info("No need to reload. no Conversation in this timeline");
        return;
    }
    auto read = ConversationServices::current().readNewestMessages;
    if (!read) return updateDatasource(scrollToBottomAfterReloading);
    auto update = whileWidgetLives(this, [scrollToBottomAfterReloading](PersonalTimelineViewController& screen) {
        screen.updateDatasource(scrollToBottomAfterReloading);
    });
    // The store is read off the main thread; the conversation changes on it.
    reloadMessagesOffMain(conversation, false, std::move(read),
                          [update, user = conversation->userId()](platform::Result<void> done) mutable {
                              if (!done) timelineScreenLog().error("Error in Reloading Messages " + done.error().message);
                              else timelineScreenLog().info("Re-Loading afet reloading " + user + ")");
                              update();
                          });
}

void PersonalTimelineViewController::reloadAfterAction(BubbleCollectionViewController&, const framework::MessageAction&) {
    reloadMessagesFromService(false);
}

void PersonalTimelineViewController::scrollToLastItem() {
    const int count = collectionView()->numberOfItems();
    if (count >= 1) collectionView()->scrollToItem(count - 1, uikit::CollectionView::ScrollPosition::bottom, false);
}

uikit::CollectionViewCell* PersonalTimelineViewController::cellForItem(uikit::CollectionView& list, int row) {
    auto* cell = BubbleCollectionViewController::cellForItem(list, row);
    willDisplay(row);
    return cell;
}

double PersonalTimelineViewController::estimatedHeightForItem(uikit::CollectionView&, int row) {
    return knownHeightOfItem(row).value_or(minimumRowHeight());
}

uikit::CollectionViewCell* PersonalTimelineViewController::headerView(uikit::CollectionView& list) {
    auto* header = BubbleCollectionViewController::headerView(list);
    if (auto* loading = qobject_cast<LoadingIndicatorCell*>(header)) loadingView_ = loading;
    return header;
}

void PersonalTimelineViewController::willDisplay(int row) {
    const auto& items = bubbleItems();
    if (row == 0 && didRefreshOnce_ && !placingLoadedPage_) {
        traceLine("Resetting did refresh once on display of item = 0");
        didRefreshOnce_ = false;
        // The header comes back with the next layout.
        platform::MainQueue::async(
            whileWidgetLives(collectionView(), [](uikit::CollectionView& list) { list.invalidateLayout(); }));
    }
    if (row == 1 && firstLaunch_ && !didRefreshOnce_ && !isUpdatingList_ && row < static_cast<int>(items.size()))
        startLoadFrom(items[1]);
    if (row < 0 || row >= static_cast<int>(items.size())) return;
    const auto* bubble = dynamic_cast<const ChatMessageBubble*>(items[static_cast<std::size_t>(row)].get());
    if (!bubble || !CatalystAppState::shared().isForground.value()) return;
    if (const auto& message = bubble->message(); message && unreadIncoming(*message))
        if (auto schedule = ConversationServices::current().scheduleReadReceipt) schedule(message);
}

// --- older messages --------------------------------------------------------------------

void PersonalTimelineViewController::loadMoreData(const std::shared_ptr<framework::BubbleItem>& requestingItem) {
    if (loadingView_) loadingView_->activityIndicator()->startAnimating();
    auto conversation = this->conversation();
    auto load = ConversationServices::current().loadPreviousMessages;
    if (!conversation || !load) {
        platform::MainQueue::async(whileWidgetLives(this, [requestingItem](PersonalTimelineViewController& screen) {
            screen.finishLoad(requestingItem, false);
        }));
        return;
    }
    setUpdatingList(true);
    // The store is read off the main thread; the conversation and the list
    // change on it.
    loadNextMessagesOffMain(
        conversation, kPageSize, std::move(load),
        whileWidgetLives(this, [requestingItem](PersonalTimelineViewController& screen,
                                                platform::Result<ConversationServices::MessageList> page) {
            if (!page) {
                timelineScreenLog().error("Failed loadPreviousMessages: " + page.error().message);
                timelineScreenLog().error("Failed previous Messages with Reason: " + page.error().message);
                return screen.finishLoad(requestingItem, std::nullopt);
            }
            const bool changed = screen.updateConversation(page.value());
            screen.finishLoad(requestingItem, changed);
        }));
}

void PersonalTimelineViewController::finishLoad(const std::shared_ptr<framework::BubbleItem>& requestingItem,
                                                std::optional<bool> changed) {
    if (changed) traceLine("Success");
    // A page that brought nothing: the rows changing do not ask again (a
    // row coming into view still does).
    if (changed) nothingOlderStored_ = !*changed;
    if (loadingView_) loadingView_->activityIndicator()->stopAnimating();
    didRefreshOnce_ = true;
    if (changed) scrollToCurrentItem(requestingItem, *changed);
    else collectionView()->invalidateLayout();
    setUpdatingList(false);
    if (changed && *changed) loadWhileTheListFits();
}

void PersonalTimelineViewController::loadWhileTheListFits() {
    // A list that fits its view cannot be scrolled up to its second row:
    // it asks for older messages until it fills the view or the store has
    // no more (an empty page ends it).
    const auto& items = bubbleItems();
    if (!firstLaunch_ || isUpdatingList_ || items.size() < 2 || !conversation() ||
        !ConversationServices::current().loadPreviousMessages)
        return;
    auto* list = collectionView();
    list->layoutIfNeeded();
    if (list->verticalScrollBar()->maximum() > 0) return;
    startLoadFrom(items[1]);
}

void PersonalTimelineViewController::startLoadFrom(const std::shared_ptr<framework::BubbleItem>& item) {
    traceLine("Requsting Loading Data from item " + item->uniqueIdentifier());
    // Marked at once, so a second display before the load starts starts none.
    setUpdatingList(true);
    platform::MainQueue::async(
        whileWidgetLives(this, [item](PersonalTimelineViewController& screen) { screen.loadMoreData(item); }));
}

bool PersonalTimelineViewController::updateConversation(const ConversationServices::MessageList& loaded) {
    auto conversation = this->conversation();
    if (!conversation || loaded.empty()) return false;
    if (timelineScreenLog().isEnabledFor(qvlogging::LogLevel::verbose)) {
        timelineScreenLog().verbose("Update with new messsages: " + identifierList(loaded));
        timelineScreenLog().verbose("Update with new old: " +
                                    identifierList(conversation->messages().value_or(ConversationServices::MessageList{})));
    }
    // One merged list, published once: the timeline follows a single change.
    // The merge reads and writes the list in one step: the chat's queue
    // saves read states into the same list meanwhile.
    auto [page, merged, older] = mergeOlderMessages(*conversation, loaded);
    traceLine("Update Conversation");
    // The list reloads once, as the page is placed (finishLoad, in this same
    // turn): a reload here too would lay out every row twice and show the
    // rows at the old offset as if the user had reached the top.
    if (older) {
        FilterablePersonalTimeline::BubbleList added;
        const auto filter = shownFilter();
        for (const auto& message : page)
            if (passes(TimelineEvent{message}, filter)) added.push_back(ChatMessageBubble::make(message));
        auto list = bubbleItems();
        FilterablePersonalTimeline::insertOlderMessages(list, std::move(added));
        replaceBubbleItems(std::move(list));
        return true;
    }
    auto list = bubblesWith(merged);
    keepShownBubbles(list);
    replaceBubbleItems(std::move(list));
    return true;
}

std::optional<std::vector<int>> PersonalTimelineViewController::rowsOfOtherCopiesInTimelineList() const {
    // The conversation holds what the timeline lists (no page merged here
    // that it has not had yet), and the rows are its bubbles, message for
    // message: a list made anew from the conversation would draw the same.
    if (!(timeline_->currentFilter() == shownFilter())) return std::nullopt;
    const auto conversation = this->conversation();
    const auto messages = conversation ? conversation->messages() : std::nullopt;
    if (!messages || *messages != timeline_->personalTimeline()->timelineEvents().messages) return std::nullopt;
    return rowsWithOtherCopies(bubbleItems(), timeline_->uiList());
}

void PersonalTimelineViewController::keepShownBubbles(FilterablePersonalTimeline::BubbleList& list) const {
    // A message bubble keeps nothing of its own: the one shown for a message
    // stands in for the new one, and the list finds its height by the item.
    // Both lists are in date order, so one walk pairs them; a bubble it
    // cannot pair stays new.
    const auto& shown = bubbleItems();
    std::size_t next = 0;
    const auto shownMessage = [&]() -> const ChatMessageBubble* {
        while (next < shown.size()) {
            if (const auto* bubble = dynamic_cast<const ChatMessageBubble*>(shown[next].get())) return bubble;
            ++next;
        }
        return nullptr;
    };
    for (auto& item : list) {
        const auto* bubble = dynamic_cast<const ChatMessageBubble*>(item.get());
        if (!bubble) continue;
        const auto* old = shownMessage();
        if (!old) return;
        if (old->message() != bubble->message()) continue;
        item = shown[next++];
    }
}

void PersonalTimelineViewController::scrollToCurrentItem(const std::shared_ptr<framework::BubbleItem>& item,
                                                         bool shouldRefreshUI) {
    if (!shouldRefreshUI) {
        traceLine("should not refresh ui");
        collectionView()->invalidateLayout();
        return;
    }
    traceLine("Reload Table");
    placingLoadedPage_ = true;
    const auto placed = qScopeGuard([this] { placingLoadedPage_ = false; });
    collectionView()->reloadData();
    traceLine("Try to scroll to " + item->uniqueIdentifier());
    const auto& items = bubbleItems();
    // The row that asked is usually the very item still listed (found
    // without asking thousands of rows for their identifiers), else an
    // equal one.
    auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end())
        found = std::find_if(items.begin(), items.end(), [&item](const auto& listed) { return item->isEqual(*listed); });
    if (found == items.end()) return;
    const auto row = static_cast<int>(found - items.begin());
    traceLine("scroll to indexpath " + std::to_string(row));
    collectionView()->layoutIfNeeded();
    collectionView()->scrollToItem(row, uikit::CollectionView::ScrollPosition::top, false);
}

// --- read marks ------------------------------------------------------------------------

void PersonalTimelineViewController::markTimelineRead() {
    if (!timeline_) return;
    const auto& services = ConversationServices::current();
    auto timeline = timeline_->personalTimeline();
    // The badge is counted when every call's mark has its server's answer:
    // a refused mark makes the call unread again, and it counts.
    std::vector<CallItem::Ptr> unreadCalls;
    for (const auto& call : timeline->timelineEvents().calls)
        if (call && !call->read() && services.markCallRead) unreadCalls.push_back(call);
    auto pendingCalls = std::make_shared<std::size_t>(unreadCalls.size());
    auto callMarked = [timeline, pendingCalls] {
        if (*pendingCalls > 0 && --*pendingCalls == 0) timeline->calculateBadgecount();
    };
    for (const auto& call : unreadCalls) services.markCallRead(call, callMarked);
    // Voicemails stay unread until played. Messages are marked on the main
    // thread, where the list also grows; only the store writes go off it.
    // In the foreground the partner gets the read receipts (the chat
    // service stores the read state with them).
    std::vector<MessagePtr> marked;
    const bool foreground = CatalystAppState::shared().isForground.value();
    const auto conversation = this->conversation();
    const auto messages = conversation ? conversation->messages() : std::nullopt;
    if (messages) {
        for (const auto& message : *messages) {
            if (!message || !unreadIncoming(*message)) continue;
            if (foreground && services.scheduleReadReceipt) services.scheduleReadReceipt(message);
            else marked.push_back(message);
            message->setState(dazererkit::MessageStateModel::read);
        }
    }
    if (!marked.empty() && services.storeMessageRead) {
        platform::GlobalQueue::async([store = services.storeMessageRead, marked] {
            for (const auto& message : marked) store(message);
            timelineScreenLog().info("Finished marking read");
        });
    }
    if (unreadCalls.empty()) timeline->calculateBadgecount();
}

// --- sending, draft, encryption ---------------------------------------------------------

void PersonalTimelineViewController::send(const std::optional<std::string>& text) {
    auto conversation = this->conversation();
    if (!conversation) return;
    if (!text || text->empty()) return;
    const auto& services = ConversationServices::current();
    const bool disabled = services.chatEncryptionDisabled && services.chatEncryptionDisabled();
    const bool secure = disabled ? false : conversation->shouldUseOmemo();
    if (services.sendMessage) services.sendMessage(*text, conversation->userId(), secure);
    // The desktop has no assistant to tell of the sent message.
    persistMessageDraft(std::string());
}

void PersonalTimelineViewController::send(const LocalAttachmentDescriptor& attachment) {
    auto conversation = this->conversation();
    const auto& services = ConversationServices::current();
    if (!conversation || !services.chatAttachmentsEnabled || !services.chatAttachmentsEnabled() ||
        !conversation->shouldUseOmemo()) {
        // Attachments go encrypted only; the bar offers none otherwise.
        timelineScreenLog().error("An attachment was not sent: the conversation does not encrypt or takes no attachments");
        return;
    }
    // The field's text stays the draft: only the attachment goes.
    if (services.sendAttachment) services.sendAttachment(attachment, conversation->userId());
}

void PersonalTimelineViewController::present(QWidget* screen) {
    if (!screen) return;
    if (presented_) presented_->deleteLater();
    presented_ = screen;
    screen->setParent(this);
    screen->setGeometry(rect());
    screen->show();
    screen->raise();
    screen->setFocus();
}

void PersonalTimelineViewController::persistMessageDraft(const std::optional<std::string>& value) {
    const std::optional<std::string> text = value ? value : (inputBar_ ? inputBar_->draftText() : std::nullopt);
    auto conversation = this->conversation();
    if (!conversation) return;
    if (text && !text->empty())
        conversation->setDraft(framework::TextMessageDraft{*text, dazererkit::ChatDate::clock::now()});
    else
        conversation->setDraft(std::nullopt);
    if (auto store = ConversationServices::current().storeConversation)
        if (auto error = store(*conversation)) timelineScreenLog().error("Persist message draft did fail: " + *error);
}

void PersonalTimelineViewController::updateUITiedToEncryption() {
    auto conversation = this->conversation();
    const bool encrypted = conversation && conversation->shouldUseOmemo();
    timelineScreenLog().info(std::string("shouldUseOmemo : ") + (encrypted ? "true" : "false"));
    const auto& services = ConversationServices::current();
    if (conversation && services.checkEncryption) {
        // The conversation and the screen change on the main thread.
        auto markEncrypted = whileWidgetLives(this, [conversation](PersonalTimelineViewController& screen) {
            if (screen.conversation() != conversation) return;
            if (!conversation->hasOmemo()) {
                conversation->setHasOmemo(true);
                if (auto store = ConversationServices::current().storeConversation) store(*conversation);
            }
            if (conversation->shouldUseOmemo()) screen.updateUITiedToEncryption();
        });
        services.checkEncryption(conversation->userId(), [markEncrypted, encrypted](bool partnerHasDevices) {
            if (encrypted || !partnerHasDevices) return;
            platform::MainQueue::async(markEncrypted);
        });
    }
    const bool disabled = services.chatEncryptionDisabled && services.chatEncryptionDisabled();
    if (conversation && !disabled) {
        if (!lockIndicator_) {
            lockIndicator_ = new QToolButton(this);
            lockIndicator_->setObjectName(QStringLiteral("lockIndicator"));
            lockIndicator_->setAutoRaise(true);
            lockIndicator_->setFocusPolicy(Qt::NoFocus);
            lockIndicator_->setIconSize(QSize(22, 22));
        }
        lockIndicator_->setProperty("encrypted", encrypted);
        lockIndicator_->setIcon(QIcon(QPixmap::fromImage(
            (encrypted ? framework::Asset::vlLock44h : framework::Asset::vlLockOpen44h).image())));
        navigationItem().rightBarButtonItems = {QPointer<QWidget>(lockIndicator_.data())};
        QWidget* host = this;
        if (auto* navigation = navigationControllerOf(*this)) host = navigation->navigationBar();
        lockIndicator_->setParent(host);
        lockIndicator_->adjustSize();
        lockIndicator_->move(host->width() - lockIndicator_->width() - 8,
                             std::max(0, (std::min(host->height(), 44) - lockIndicator_->height()) / 2));
        lockIndicator_->show();
        lockIndicator_->raise();
    } else {
        if (lockIndicator_) lockIndicator_->deleteLater();
        lockIndicator_ = nullptr;
        navigationItem().rightBarButtonItems.clear();
    }
    uikit::navigationItemDidChange(this);

    std::vector<TextInputAccessoryView::UserAction> actions;
    using Action = TextInputAccessoryView::UserAction;
    if (conversation) actions.push_back(Action::message);
    if (conversation && services.chatAttachmentsEnabled && services.chatAttachmentsEnabled() &&
        conversation->shouldUseOmemo())
        actions.push_back(Action::attachment);
    if (callTarget()) actions.push_back(Action::phone);
    auto* bar = chatInputAccessoryView();
    // The stored draft goes into the field once per conversation: a later
    // redraw (the encryption, a presence change) must not write it over what
    // was typed since.
    std::optional<std::string> shownFor;
    if (conversation) shownFor = conversation->userId();
    if (shownFor != draftShownFor_) {
        bar->setDraftText(conversation && conversation->draft() ? conversation->draft()->messageDraft : std::nullopt);
        draftShownFor_ = std::move(shownFor);
    }
    bar->setUserActions(std::move(actions));
}

void PersonalTimelineViewController::startCall() {
    const auto number = callTarget();
    if (!number) return;
    if (auto dial = ConversationServices::current().dial) dial(*number, this);
}

// --- commands --------------------------------------------------------------------------

bool PersonalTimelineViewController::canPerformAction(const std::string& action) const {
    timelineScreenLog().verbose("sender: nil action: " + action);
    if (action == "toggleChatEncryption") return conversation() != nullptr;
    if (action == "showContactDetail") return true;
    if (action == "delete") return false;
    return BubbleCollectionViewController::canPerformAction(action);
}

void PersonalTimelineViewController::performAction(const std::string& action) {
    if (action == "toggleChatEncryption") {
        if (auto conversation = this->conversation()) conversation->toggleWantedEncryptionSetting();
        return;
    }
    if (action == "showContactDetail") {
        auto* navigation = navigationControllerOf(*this);
        if (!navigation || !timeline_) return;
        navigation->pushViewController(makeContactDetailTableViewController(timeline_->personalTimeline()));
        return;
    }
    if (action == "delete") {
        timelineScreenLog().error("validate Delete");
        return;
    }
    BubbleCollectionViewController::performAction(action);
}

std::optional<bool> PersonalTimelineViewController::commandState(const std::string& action) const {
    timelineScreenLog().info("Validate " + action);
    if (action != "toggleChatEncryption") return std::nullopt;
    auto conversation = this->conversation();
    return conversation && conversation->shouldUseOmemo();
}

}  // namespace app
