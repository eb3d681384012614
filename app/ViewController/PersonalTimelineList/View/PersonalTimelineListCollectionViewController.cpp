/*
 * Shows the history of calls, messages and voicemails as a filtered list. Loading is only started
 * here; the rows arrive through the view model's publisher, to which viewDidLoad() subscribes, and
 * are set on the main thread. The view model holds the filter: the menu, the segmented rows and
 * the menu-bar commands write it through setFilter(), and the rows follow its publisher. Callbacks
 * that can outlive the screen are wrapped in whileWidgetLives().
 */
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"

#include <QActionGroup>
#include <QResizeEvent>

#include "QVLogging/LoggerProvider.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Push/XMPPPayloadDecoder.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

qvlogging::Logger& historyLog() { return *qvlogging::LoggerProvider::shared(); }

using HistoryState = PersonalTimelineFilterByState;
using HistoryType = PersonalTimelineFilterByType;

// Passed to both filter lists, in the menu and in the filter bar, so that they offer the same
// choices.
bool historyChatEnabled() { return !framework::SharedDefaults::shared().isChatDisabled(); }

QString historyText(const std::string& value) { return QString::fromStdString(value); }

// The menu-bar commands and the filter half each one sets.
struct HistoryCommand {
    const char* action;
    // Each table row fills just one of the two halves. setFilter() leaves the filter's other half
    // alone, and validateCommand() relies on `type` being set when `state` is empty.
    std::optional<HistoryState> state;
    std::optional<HistoryType> type;
};
constexpr HistoryCommand kHistoryCommands[] = {
    {"selectFilterByStateAll", HistoryState::alle, std::nullopt},
    {"selectFilterByStateMissed", HistoryState::verpasst, std::nullopt},
    {"selectFilterByTypeAll", std::nullopt, HistoryType::all},
    {"selectFilterByTypeCalls", std::nullopt, HistoryType::calls},
    {"selectFilterByTypeMessages", std::nullopt, HistoryType::messages},
    {"selectFilterByTypeVoicemail", std::nullopt, HistoryType::voicemails},
};
// The colon is part of the name: the comparison is exact, so "refreshCommand" without it is not
// recognised.
constexpr const char* kRefreshCommand = "refreshCommand:";

// The result points into the constant table and stays valid; null means that the action is not a
// filter command.
const HistoryCommand* historyCommand(const std::string& action) {
    for (const auto& command : kHistoryCommands)
        if (action == command.action) return &command;
    return nullptr;
}

PersonalTimelineListCollectionViewController::Services withHistoryDefaults(
    PersonalTimelineListCollectionViewController::Services services) {
    // The shared manager is touched only if the list or the loader is missing. Services that bring
    // both keep an empty `loadFailed`, and viewDidLoad() then leaves out that subscription.
    if (!services.timelines || !services.loadTimelines) {
        auto manager = QVServiceManager::sharedInstance();
        if (!services.timelines) services.timelines = manager->timelines().timelineCache().timelineListPublisher();
        if (!services.loadTimelines)
            services.loadTimelines = [weak = std::weak_ptr<QVServiceManager>(manager)](std::function<void()> done) {
                // The loader does not keep the manager alive; once the manager is gone, nothing is
                // loaded and `done` is not called.
                if (auto held = weak.lock())
                    held->timelines().loadCallsAndVoicemailsAndGenerateTimelines(
                        PersonalTimelineListCollectionViewController::kLoadOptions, std::move(done));
            };
        if (!services.loadFailed) services.loadFailed = manager->callHistoryLoadFailedPublisher();
    }
    if (!services.reloadPresence) services.reloadPresence = [] { PEPStateManager::shared().allAppStatesCouldHaveChanged(); };
    return services;
}

}  // namespace

// `markManager_` and `viewModel_` are built from the completed `services_`. Members are
// initialised in the order of their declaration, so `services_` has to stay declared before both,
// and its `timelines` must be set by then because it is dereferenced.
PersonalTimelineListCollectionViewController::PersonalTimelineListCollectionViewController(
    std::shared_ptr<NavigationCoordinator> navigationCoordinator, Services services, QWidget* parent)
    : BubbleCollectionViewController(SortOrder::descending, parent),
      navigationCoordinator_(std::move(navigationCoordinator)),
      services_(withHistoryDefaults(std::move(services))),
      markManager_(TimelineMarkManager::make(services_.markServices)),
      viewModel_(PersonalTimelineListViewModel::make(*services_.timelines)) {
    setObjectName(QStringLiteral("PersonalTimelineListCollectionViewController"));
    setFocusPolicy(Qt::StrongFocus);
    // Switching the filter to missed calls and back lists the same contacts.
    keepHeightsOfRowsLeftOut();
    // The notice lies in no layout; resizeEvent() places it above the list while it is shown.
    loadFailedLabel_ = new QLabel(historyText(framework::L10n::historyLoadFailed()), this);
    loadFailedLabel_->setObjectName(QStringLiteral("historyLoadFailed"));
    // Keeps Qt from reading the text as rich text.
    loadFailedLabel_->setTextFormat(Qt::PlainText);
    loadFailedLabel_->setWordWrap(true);
    loadFailedLabel_->setAlignment(Qt::AlignCenter);
    loadFailedLabel_->setMargin(8);
    loadFailedLabel_->setAutoFillBackground(true);
    loadFailedLabel_->hide();
}

void PersonalTimelineListCollectionViewController::resizeEvent(QResizeEvent* event) {
    BubbleCollectionViewController::resizeEvent(event);
    // isVisibleTo() tells whether the label would show if this screen did, so the layout is right
    // even while the screen itself is hidden. Without the notice, the base's layout stands.
    if (!loadFailedLabel_->isVisibleTo(this)) return;
    const int height = loadFailedLabel_->heightForWidth(width());
    loadFailedLabel_->setGeometry(0, 0, width(), height);
    // The list gets the rest: with a 40 high notice on a 480 high screen it starts at 40 and is
    // 440 high. The max() avoids a negative height when the notice is taller than the screen.
    collectionView()->setGeometry(0, height, width(), std::max(0, this->height() - height));
}

PersonalTimelineListCollectionViewController::~PersonalTimelineListCollectionViewController() = default;

void PersonalTimelineListCollectionViewController::viewDidLoad() {
    BubbleCollectionViewController::viewDidLoad();
    // The refresh ends on the main queue; the list is set one turn later.
    auto show = whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen, ItemList items) {
        // Wrapped a second time because the screen can be destroyed between this turn of the queue
        // and the next.
        platform::MainQueue::async(whileWidgetLives(
            &screen, [items = std::move(items)](PersonalTimelineListCollectionViewController& shown) mutable {
                shown.setBubbleItems(std::move(items));
                // The list's views of timelines no longer listed (callers
                // now known as colleagues are filed under new identifiers)
                // were still shown until now: let them and their timelines
                // go, or a large colleague list keeps the old set beside
                // the new one for good.
                FilterablePersonalTimeline::releaseUnheldViews();
            }));
        screen.endRefreshing();
    });
    listObservationToken_ = viewModel_->uiElementsPublisher().subscribe(
        [show](const PersonalTimelineListViewModel::Elements& list) {
            // Only the log line depends on this; the list is passed on below in either case.
            const auto event = list.empty() ? std::nullopt : list.front()->mostRecentEvent();
            if (event) {
                const auto date = list.front()->date();
                historyLog().info("vuze Display new Items in Timelines. newest: " + list.front()->title().value_or("") +
                               " " + (date ? std::to_string(std::chrono::system_clock::to_time_t(*date)) : "-"));
            } else {
                historyLog().info("vuze no items to display");
            }
            // `list` is a reference that need not outlast this callback, so the posted work gets
            // its own copy.
            ItemList items(list.begin(), list.end());
            platform::MainQueue::async([show, items = std::move(items)]() mutable { show(std::move(items)); });
        });
    if (services_.loadFailed) {
        loadFailedToken_ = services_.loadFailed->receiveOnMain().subscribe(
            whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen, const bool& failed) {
                // A repeated value changes nothing, so it is neither logged again nor laid out
                // again.
                if (screen.loadFailedLabel_->isVisibleTo(&screen) == failed) return;
                if (failed) historyLog().error("The call history could not be loaded: the list says so");
                screen.loadFailedLabel_->setVisible(failed);
                screen.loadFailedLabel_->raise();
                // Showing or hiding the label does not resize the screen, so Qt sends no event for
                // it. The handler is run with the current size instead, after setVisible(),
                // because it checks the label's visibility.
                QResizeEvent event(screen.size(), screen.size());
                screen.resizeEvent(&event);
            }));
    }
}

void PersonalTimelineListCollectionViewController::viewWillAppear() {
    BubbleCollectionViewController::viewWillAppear();
    // Loads on each appearance. The callback is empty because new rows come through the
    // subscription made in viewDidLoad().
    if (services_.loadTimelines) services_.loadTimelines([] {});
}

// --- the filter ------------------------------------------------------------------------

void PersonalTimelineListCollectionViewController::setFilter(std::optional<HistoryState> state, std::optional<HistoryType> type) {
    // Changes only the halves given and writes the filter back as a whole: with missed calls only
    // and all types set, passing just the type `calls` gives missed and calls.
    auto filter = viewModel_->currentFilter();
    if (state) filter.byState = *state;
    if (type) filter.byType = *type;
    viewModel_->setCurrentFilter(filter);
}

namespace {

// One checkable action per choice, the current one checked; a choice
// writes its half of the filter.
template <class Choice>
void addHistoryFilterSection(QMenu* menu, const std::vector<Choice>& choices, Choice current, std::function<void(Choice)> choose) {
    // A QActionGroup is exclusive by default, so checking one action unchecks the others. Each
    // section has its own group and thus keeps its own check mark; the menu owns both.
    auto* group = new QActionGroup(menu);
    for (const auto choice : choices) {
        auto* action = menu->addAction(historyText(localized(choice)));
        action->setCheckable(true);
        action->setChecked(choice == current);
        group->addAction(action);
        // `triggered` is not emitted by setChecked(), so building the menu writes no filter. With
        // the menu as context, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [choose, choice] {
            historyLog().info("selected " + localized(choice));
            choose(choice);
        });
    }
}

}  // namespace

// Each call makes a new menu with the check marks of the current filter. This screen owns it until
// a caller gives it another parent, as filterBarButtonItem() does.
QMenu* PersonalTimelineListCollectionViewController::updateFilterMenu() {
    auto* menu = new QMenu(historyText(framework::L10n::displayFilter()), this);
    menu->setObjectName(QStringLiteral("filterMenu"));
    const auto current = viewModel_->currentFilter();
    addHistoryFilterSection<HistoryState>(
        menu, filterItemsByState(historyChatEnabled()), current.byState,
        whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen, HistoryState state) {
            screen.setFilter(state, std::nullopt);
        }));
    menu->addSeparator();
    addHistoryFilterSection<HistoryType>(
        menu, filterItemsByType(historyChatEnabled()), current.byType,
        whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen, HistoryType type) {
            screen.setFilter(std::nullopt, type);
        }));
    return menu;
}

QToolButton* PersonalTimelineListCollectionViewController::filterBarButtonItem() {
    // The base's button slides the filter bar in and out; its arrow opens
    // the filter menu.
    auto* button = BubbleCollectionViewController::filterBarButtonItem();
    auto* menu = updateFilterMenu();
    // The button now owns the menu. QWidget::setParent() without flags would clear the popup
    // window flags and embed the menu in the button, so they are passed along.
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

void PersonalTimelineListCollectionViewController::setupFilterView() {
    const auto current = viewModel_->currentFilter();
    // A choice is logged even when the list went meanwhile.
    auto chooseState = whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen, HistoryState state) {
        screen.setFilter(state, std::nullopt);
    });
    auto chooseType = whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen, HistoryType type) {
        screen.setFilter(std::nullopt, type);
    });
    // The returned function moves the row's selection to a given choice; it is kept for the
    // subscription below.
    updateStateRow_ = filterView()->addSegmentedFilter<HistoryState>(
        filterItemsByState(historyChatEnabled()), QString(), current.byState,
        [](HistoryState state) { return historyText(localized(state)); },
        [chooseState](HistoryState state) mutable {
            historyLog().info("selected " + localized(state));
            chooseState(state);
        });
    updateTypeRow_ = filterView()->addSegmentedFilter<HistoryType>(
        filterItemsByType(historyChatEnabled()), QString(), current.byType, [](HistoryType type) { return historyText(localized(type)); },
        [chooseType](HistoryType type) mutable {
            historyLog().info("selected " + localized(type));
            chooseType(type);
        });
    // Keeps the rows in step when the filter is changed from the menu or by a command. The handler
    // calls both update functions, so it is subscribed only after both rows exist.
    updateToken_ = viewModel_->currentFilterPublisher().subscribe(
        whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen, const PersonalTimelineFilter& filter) {
            screen.updateStateRow_(filter.byState);
            screen.updateTypeRow_(filter.byType);
            screen.updateFilterButton();
        }));
    BubbleCollectionViewController::setupFilterView();  // placed at the height of its rows
}

bool PersonalTimelineListCollectionViewController::canPerformAction(const std::string& action) const {
    return historyCommand(action) || action == kRefreshCommand;
}

void PersonalTimelineListCollectionViewController::performAction(const std::string& action) {
    if (const auto* command = historyCommand(action)) return setFilter(command->state, command->type);
    if (action == kRefreshCommand) {
        historyLog().info("->");
        scheduleReload();
    }
}

// Tells whether a command carries a check mark: "selectFilterByTypeCalls" gives true while the
// type is `calls`, and an action without a check state, such as the refresh, gives no value.
std::optional<bool> PersonalTimelineListCollectionViewController::validateCommand(const std::string& action) const {
    const auto* command = historyCommand(action);
    if (!command) return std::nullopt;
    const auto filter = viewModel_->currentFilter();
    return command->state ? filter.byState == *command->state : filter.byType == *command->type;
}

// --- refresh -----------------------------------------------------------------------------

void PersonalTimelineListCollectionViewController::scheduleReload() {
    // Runs one turn later, after the command that asked for it has returned.
    platform::MainQueue::async(
        whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen) { screen.reload(); }));
}

void PersonalTimelineListCollectionViewController::reload() {
    // Lets a timer end only the refresh it was started for. If a second reload raises the number
    // from 1 to 2 before the first timer fires, that timer finds 2 instead of 1 and does nothing,
    // so the newer refresh keeps its full time.
    const auto generation = ++resetTimerGeneration_;
    platform::MainQueue::asyncAfter(
        kRefreshTimeout, whileWidgetLives(this, [generation](PersonalTimelineListCollectionViewController& screen) {
            if (screen.resetTimerGeneration_ == generation) screen.endRefreshing();
        }));
    // Normally the next published list ends the refresh; the timer above covers a load that brings
    // none.
    refreshing_ = true;
    // The function is copied out of `services_`, so the pool thread does not touch the screen.
    if (auto presence = services_.reloadPresence) platform::GlobalQueue::async([presence] { presence(); });
    if (!services_.loadTimelines) return;
    auto noteNewest = whileWidgetLives(this, [](PersonalTimelineListCollectionViewController& screen) {
        auto& shown = framework::SharedDefaults::shared().lastHistorieShown;
        const auto newest = screen.viewModel_->dateOfMostRecentEvent();
        // The stored date only moves forward, so a list whose newest event is older does not set
        // it back.
        if (newest > shown.wrappedValue()) shown.setWrappedValue(newest);
    });
    // Posting brings the step to the main thread whichever thread reports the end of the load, and
    // the wrapper drops it if the screen has gone by then.
    services_.loadTimelines([noteNewest] { platform::MainQueue::async(noteNewest); });
}

// --- jumps, marks, notifications -----------------------------------------------------------

std::optional<int> PersonalTimelineListCollectionViewController::indexPathOfNextUnreadItem(int row) const {
    const auto& items = bubbleItems();
    const int count = static_cast<int>(items.size());
    // A history view answers from its count, without making the subject
    // a cell watches.
    auto unread = [&](int index) {
        const auto& item = items[static_cast<std::size_t>(index)];
        if (const auto* view = dynamic_cast<const FilterablePersonalTimeline*>(item.get())) return view->badgeValue() != 0;
        return item->badgeCount().value() != 0;
    };
    for (int index = row + 1; index < count; ++index)
        if (unread(index)) return index;
    for (int index = 0; index < count; ++index)
        if (unread(index)) return index;
    return std::nullopt;
}

// Repeated calls step through the unread rows in a circle: with rows 1 and 4 unread and 1 as the
// last position, the next calls go to 4 and then back to 1. If nothing is unread, the position is
// kept.
void PersonalTimelineListCollectionViewController::restoreAutoScrollPosition() {
    const auto row = indexPathOfNextUnreadItem(lastAutoScrollPosition_);
    if (!row) return;
    collectionView()->scrollToItem(*row, uikit::CollectionView::ScrollPosition::top, true);
    lastAutoScrollPosition_ = *row;
}

uikit::CollectionViewCell* PersonalTimelineListCollectionViewController::cellForItem(uikit::CollectionView& list, int row) {
    auto* cell = BubbleCollectionViewController::cellForItem(list, row);
    // Rows out of range and items that are not history timelines still get their cell but are not
    // reported to the mark manager.
    if (row >= 0 && row < static_cast<int>(bubbleItems().size()))
        if (auto timeline = std::dynamic_pointer_cast<FilterablePersonalTimeline>(bubbleItems()[static_cast<std::size_t>(row)]))
            markManager_->registerDisplay(timeline);
    return cell;
}

double PersonalTimelineListCollectionViewController::estimatedHeightForItem(uikit::CollectionView&, int row) {
    // Asked for every contact on each new list: by the item alone. A row
    // whose item is new is matched by its identifier once it comes on
    // screen and is sized (sizeForItem), before it is shown.
    return knownHeightOfItem(row).value_or(minimumRowHeight());
}

// Takes the sender from the "xmpp" entry of a notification and cuts off the resource after the
// first slash: "abc/phone" gives "abc". Without a slash, find() returns npos and substr() keeps
// the whole text.
std::optional<std::string> PersonalTimelineListCollectionViewController::conversationUserId(
    const std::map<std::string, std::string>& userInfo) {
    const auto payload = userInfo.find("xmpp");
    if (payload == userInfo.end()) return std::nullopt;
    const auto from = framework::XMPPPayloadDecoder::extract("from", payload->second);
    if (!from) return std::nullopt;
    const auto bare = from->substr(0, from->find('/'));
    // A sender such as "/phone" has nothing before the slash and counts as none.
    if (bare.empty()) return std::nullopt;
    return bare;
}

}  // namespace app
