/*
 * Builds the speed-dial screen and ties its grid, search field, scope buttons and menus to the
 * view model. Typing or choosing a scope writes the filter into the view model and asks it to
 * rebuild its list; the published list then comes back through a subscription, is queued to the
 * main thread and reloads the item model. The user's actions carry a shown row, which is looked up
 * in the item model at the moment of use, so a row with no key does nothing. Calls, settings and
 * the dial pad are reached through the Services callbacks. The subscriptions to the list and the
 * column setting are made when the screen is about to appear, those to theme and avatar style when
 * it loads.
 */
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QLabel>
#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/TimelineLookup.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCellDelegate.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlEditTableViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlGridView.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/Bars.h"
#include "uikit/SearchField.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

using framework::L10n;

qvlogging::Logger& gridLog() { return *qvlogging::LoggerProvider::shared(); }

QString text(const std::string& value) { return QString::fromStdString(value); }

constexpr int kItemHeight = 40;  // the desktop's

// Maps the stored setting to a count: two gives 2 and any other value gives 1, so the result can
// be used as a divisor.
int perLineOf(framework::KurzwahlColumnSetting setting) {
    return setting == framework::KurzwahlColumnSetting::two ? 2 : 1;
}

}  // namespace

// Binds the callbacks to the running program. The settings are read when a callback is called, not
// here, so a change counts from the next click on. openTimeline stays unset, which makes the
// method of that name take its own route through the coordinator.
KurzwahlCollectionViewController::Services KurzwahlCollectionViewController::Services::program() {
    Services s;
    s.dial = [](const std::string& target, const std::optional<std::string>& internal, bool forceAsk, bool ringing,
                uikit::ViewController* from) {
        auto control = ProgramCallControl::shared();
        auto helper = control ? control->outgingCallUIHelper() : nullptr;
        if (!helper) return;
        // The job runs after this call has returned, so the helper and both strings are captured
        // by value. The outcome of the dial is dropped here.
        platform::GlobalQueue::async([helper, target, internal, forceAsk, ringing, from] {
            helper->dial(target, internal, forceAsk, ringing, from, [](OutgingCallUIHelper::Result) {});
        });
    };
    s.callPickup = [] { return framework::SharedDefaults::shared().callPickup.wrappedValue(); };
    s.alwaysCallDirect = [] { return framework::SharedDefaults::shared().alwaysCallDirect.wrappedValue(); };
    s.isChatDisabled = [] { return framework::SharedDefaults::shared().isChatDisabled(); };
    s.fillKeypad = [](const std::string& number) { KeyPadViewModel::shared().setKeyPadContent(number); };
    s.recheckPresence = [] {
        platform::GlobalQueue::async([] { PEPStateManager::shared().allAppStatesCouldHaveChanged(); });
    };
    s.makeListEditor = [] { return new KurzwahlEditTableViewController(KurzwahlEditTableViewController::Store::program()); };
    return s;
}

// The child objects are created in the order the members are declared in the class: scopeBar_ has
// to come before scopeLayout_, which is built on it. The child objects get this screen or one of
// its children as parent, so Qt deletes them with it. The edit button and its menu are not made
// here but in viewDidLoad.
KurzwahlCollectionViewController::KurzwahlCollectionViewController(std::shared_ptr<KurzwahlListViewModel> viewModel,
                                                                   Services services, QWidget* parent)
    : QVRCollectionViewController(parent),
      viewModel_(std::move(viewModel)),
      services_(std::move(services)),
      grid_(new KurzwahlGridView(this)),
      items_(new KurzwahlItemModel(this)),
      delegate_(new KurzwahlCellDelegate(this)),
      searchField_(new uikit::SearchField(this)),
      scopeBar_(new QWidget(this)),
      scopeLayout_(new QHBoxLayout(scopeBar_)),
      scopes_(new QButtonGroup(this)),
      loadFailedLabel_(new QLabel(text(L10n::kurzwahlLoadFailed()), this)),
      singleClick_(new QTimer(this)) {
    setObjectName(QStringLiteral("KurzwahlCollectionViewController"));
    setTitle(text(L10n::kurzwahl()));
    // Taken from the setting right away so that a layout done before the subscription in
    // observerViewModel delivers a value already uses the user's column count.
    numberOfKurzwahlenPerLine_ = perLineOf(framework::SharedDefaults::shared().numberOfKurzwahlColumns.wrappedValue());
    grid_->setObjectName(QStringLiteral("kurzwahlGrid"));
    grid_->setModel(items_);
    grid_->setItemDelegate(delegate_);
    loadFailedLabel_->setObjectName(QStringLiteral("kurzwahlLoadFailed"));
    // Without this a QLabel guesses the format and could read markup in the translated text as
    // rich text.
    loadFailedLabel_->setTextFormat(Qt::PlainText);
    loadFailedLabel_->setWordWrap(true);
    loadFailedLabel_->setMargin(8);
    loadFailedLabel_->hide();
    searchField_->setObjectName(QStringLiteral("kurzwahlSearchField"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setPlaceholderText(text(L10n::search()));
    // Routes the field's key presses through eventFilter, which is where Escape is caught.
    searchField_->installEventFilter(this);
    scopeBar_->setObjectName(QStringLiteral("kurzwahlScopeBar"));
    scopeLayout_->setContentsMargins(4, 0, 4, 4);
    scopeLayout_->setSpacing(2);
    scopes_->setExclusive(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(searchField_);
    column->addWidget(scopeBar_);
    column->addWidget(loadFailedLabel_);
    // The stretch of 1 gives the grid the height the other widgets leave over; they have none.
    column->addWidget(grid_, 1);

    singleClick_->setSingleShot(true);
    singleClick_->setInterval(QApplication::doubleClickInterval());
    // The wait ran out with no second click, so the remembered row is dialled. It is reset to -1
    // before dialling, so one click cannot dial twice.
    connect(singleClick_, &QTimer::timeout, this, [this] {
        const int row = std::exchange(pendingRow_, -1);
        if (row >= 0) dialKey(row);
    });
    // A click does not dial yet: it notes the row and starts the timer. A click on another key
    // within the wait replaces the row and restarts the timer, so just the later key is dialled.
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
        pendingRow_ = index.row();
        singleClick_->start();
    });
    // Stopping the timer and clearing the row takes back the dial that the first click of the pair
    // had scheduled.
    connect(grid_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        singleClick_->stop();
        pendingRow_ = -1;
        openTimeline(index.row(), true);
    });
    // Qt can also emit activated for mouse clicks, depending on the platform style. During a
    // double click a button is still down; after a single click the clicked handler has already
    // started the timer. Both cases are turned away here, otherwise one click would dial at once
    // and again after the wait.
    connect(grid_, &QListView::activated, this, [this](const QModelIndex& index) {
        // Enter on a key; a click's activation is the click's own business.
        if (QApplication::mouseButtons() == Qt::NoButton && !singleClick_->isActive()) dialKey(index.row());
    });
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = grid_->indexAt(at);
        if (!index.isValid()) return;
        if (QMenu* menu = makeContextMenu(index.row())) {
            // popup returns at once while the menu is still open, so the menu has to delete itself
            // on closing; otherwise it would stay a child of the screen until that is destroyed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(grid_->viewport()->mapToGlobal(at));
        }
    });
    // The search text must be in the view model before the list is rebuilt, and the drag state is
    // set last because it depends on the new filter.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        viewModel_->searchString = typed.toStdString();
        viewModel_->updateCurrentList();
        setAllowEditKurzwahlen();
    });
    connect(scopes_, &QButtonGroup::idClicked, this, &KurzwahlCollectionViewController::selectScope);
    // No drag once the screen is gone.
    grid_->canMove = [ask = whileWidgetLives(this, [](KurzwahlCollectionViewController& screen, bool& can) {
                          can = screen.dragEnabled();
                      })]() mutable {
        // The guarded call has no return value, so the answer comes back through this variable. It
        // stays false when the screen is gone.
        bool can = false;
        ask(can);
        return can;
    };
    grid_->onMove = whileWidgetLives(this, [](KurzwahlCollectionViewController& screen, int source, int destination) {
        screen.performDrop(source, destination);
    });
    // A press on the detail button also cancels a waiting dial, so opening the history does not
    // end in a call.
    grid_->onDetailButton = whileWidgetLives(this, [](KurzwahlCollectionViewController& screen, int row) {
        screen.singleClick_->stop();
        screen.pendingRow_ = -1;
        screen.openTimeline(row, false);
    });
}

KurzwahlCollectionViewController::~KurzwahlCollectionViewController() = default;

// Defined here because the header just forward-declares the grid class; the conversion to
// QListView needs the full type.
QListView* KurzwahlCollectionViewController::collectionView() const { return grid_; }

// Creates the edit button with its column menu before the calls below use them: rebuildColumnMenu
// returns early without a menu, and setAllowEditKurzwahlen puts the button into the navigation
// item.
void KurzwahlCollectionViewController::viewDidLoad() {
    QVRCollectionViewController::viewDidLoad();
    editButton_ = new QToolButton(this);
    editButton_->setObjectName(QStringLiteral("kurzwahlEditButton"));
    editButton_->setText(QStringLiteral("\u270E"));
    editButton_->setToolTip(text(L10n::kurzwahlen()));
    editButton_->setAccessibleName(text(L10n::kurzwahlen()));
    editButton_->setPopupMode(QToolButton::MenuButtonPopup);
    editButton_->setAutoRaise(true);
    columnMenu_ = new QMenu(editButton_);
    columnMenu_->setObjectName(QStringLiteral("kurzwahlColumnMenu"));
    editButton_->setMenu(columnMenu_);
    connect(editButton_, &QToolButton::clicked, this, &KurzwahlCollectionViewController::editButtonPressed);
    rebuildScopeButtons();
    rebuildColumnMenu();
    setAllowEditKurzwahlen();

    // Theme changes are queued to the main thread, where applyTheme reads the current theme
    // itself. The published value is used just to skip an empty theme.
    auto themed = whileWidgetLives(this, [](KurzwahlCollectionViewController& screen) { screen.applyTheme(); });
    themeObservationTokens.push_back(
        framework::ThemeManager::shared().currentPublisher().subscribe([themed](const framework::ThemeRef& theme) {
            if (!theme) return;
            platform::MainQueue::async(themed);
        }));
    // The avatar style changes how a key is painted but not its size, so a repaint is enough and
    // no reload or new layout is done.
    auto redraw =
        whileWidgetLives(this, [](KurzwahlCollectionViewController& screen) { screen.grid_->viewport()->update(); });
    themeObservationTokens.push_back(framework::SharedDefaults::shared().avatarStyle.publisher().subscribe(
        [redraw](auto) { platform::MainQueue::async(redraw); }));
}

// Subscribes again and rebuilds the scope buttons on each appearance, so the choice of scopes and
// the checked one follow the view model's present state.
void KurzwahlCollectionViewController::viewWillAppear() {
    gridLog().info("setViewControllers: kuz will appear");
    observerViewModel();
    rebuildScopeButtons();
}

void KurzwahlCollectionViewController::viewDidAppear() { viewModel_->reloadDataFromServer(false); }

// Drops the tokens of an earlier appearance before storing new ones, so the list holds one set
// however often the screen appears. The sinks just queue work to the main thread, and that work is
// skipped if the screen has been destroyed by then.
void KurzwahlCollectionViewController::observerViewModel() {
    combineToken_.clear();
    // Takes no list along: reloadColletionView reads the view model's value when it runs, so of
    // several quick changes the later state is shown.
    auto reload = whileWidgetLives(this, [](KurzwahlCollectionViewController& screen) {
        gridLog().info("ReloadCollectionView sink");
        screen.reloadColletionView();
    });
    combineToken_.push_back(
        viewModel_->currentListElements.subscribe([reload](const auto&) { platform::MainQueue::async(reload); }));
    auto showFailed = whileWidgetLives(this, [](KurzwahlCollectionViewController& screen, bool failed) {
        screen.loadFailedLabel_->setVisible(failed);
    });
    combineToken_.push_back(viewModel_->loadFailed.subscribe([showFailed](bool failed) {
        platform::MainQueue::async([showFailed, failed]() mutable { showFailed(failed); });
    }));
    auto columns =
        whileWidgetLives(this, [](KurzwahlCollectionViewController& screen, framework::KurzwahlColumnSetting setting) {
            gridLog().info("$numberOfKurzwahlColumns sank");
            const int old = screen.numberOfKurzwahlenPerLine_;
            screen.numberOfKurzwahlenPerLine_ = perLineOf(setting);
            gridLog().info("Change of numberOfKurzwahlenPerLine " + std::to_string(screen.numberOfKurzwahlenPerLine_) +
                           " was: " + std::to_string(old) + " ");
            // With an unchanged count the key size and the model's row layout stay as they are,
            // which spares a new layout when the same setting is delivered again.
            if (old != screen.numberOfKurzwahlenPerLine_) {
                screen.calculateSize();
                screen.items_->setPerLine(screen.numberOfKurzwahlenPerLine_);
            }
            // Done even for an unchanged count, because clicking a checkable action flips its own
            // mark; the rebuild sets the marks from the count again.
            screen.rebuildColumnMenu();
        });
    combineToken_.push_back(framework::SharedDefaults::shared().numberOfKurzwahlColumns.publisher().subscribe(
        [columns](framework::KurzwahlColumnSetting setting) {
            platform::MainQueue::async([columns, setting]() mutable { columns(setting); });
        }));
}

// Brings delegate, model and layout to the same state in one go. The chat setting is read anew and
// goes to both the delegate and, inverted, the model; an unset callback counts as chat on.
void KurzwahlCollectionViewController::reloadColletionView() {
    gridLog().info("ReloadCollectionView");
    const bool chatOff = services_.isChatDisabled && services_.isChatDisabled();
    delegate_->setChatDisabled(chatOff);
    items_->reload(viewModel_->currentListElements.value(), numberOfKurzwahlenPerLine_, !chatOff);
    calculateSize();
}

// Fits the keys to the viewport's width. At 416 pixels and two columns a key is 416 / 2 - 8 = 200
// wide and its grid cell 208, so two cells fill the line exactly. Must run again whenever the
// width or the column count changes.
void KurzwahlCollectionViewController::calculateSize() {
    const int width = grid_->viewport()->width();
    gridLog().info("Calulate Size with width " + std::to_string(width) + " screenScale: 1");
    // Keeps the division below from dividing by zero.
    const int n = std::max(1, numberOfKurzwahlenPerLine_);
    // Insets: 5 top and bottom, 8 left, none right; 8 between keys.
    const int itemWidth = std::max(40, width / n - 8);
    delegate_->setItemSize(QSize(itemWidth, kItemHeight));
    // The gaps are already part of the grid cell, 8 pixels in width and 1 in height, so no spacing
    // is added on top.
    grid_->setSpacing(0);
    grid_->setGridSize(QSize(itemWidth + 8, kItemHeight + 1));
    grid_->doItemsLayout();
}

// The base class goes first; the key width is then worked out again from the viewport.
void KurzwahlCollectionViewController::resizeEvent(QResizeEvent* event) {
    QVRCollectionViewController::resizeEvent(event);
    calculateSize();
}

// Colours the navigation bar, if the screen sits in one, and the grid. Without a theme the present
// colours stay.
void KurzwahlCollectionViewController::applyTheme() {
    auto theme = framework::ThemeManager::shared().current();
    if (!theme) return;
    if (auto* bar = uikit::enclosingNavigationController(this)) {
        bar->navigationBar()->setBarTintColor(uikit::toQColor(theme->kurzwahlHeaderColor()));
        bar->navigationBar()->setTintColor(uikit::toQColor(theme->kurzwahlHeaderContrastColor()));
    }
    const QColor background = uikit::opaqueOr(uikit::toQColor(theme->defaultBackgroundColor()),
                                              QApplication::palette().color(QPalette::Base));
    // Sets the keys off from the background: a dark one is made lighter by a factor of 1.4, a
    // light one slightly darker. White with a value of 255 becomes about 240, since 255 / 1.06 is
    // 240.6.
    const QColor cell = background.lightnessF() < 0.5 ? background.lighter(140) : background.darker(106);
    // Text and tint are matched against the key's colour and not the grid's background, because
    // the delegate draws them on the key.
    const QColor textColour = uikit::readableOn(uikit::toQColor(theme->defaultBackgroundTextColor()), cell);
    const QColor tint = uikit::readableOn(uikit::toQColor(theme->defaultTintColor()), cell);
    QPalette palette = grid_->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    grid_->setPalette(palette);
    delegate_->setColours(textColour, cell, tint);
    grid_->viewport()->update();
}

// Replaces the scope buttons with one per filter option. A button's id in the group is its index
// in the options, and selectScope turns that id back into an option, so both must see the options
// in the same order.
void KurzwahlCollectionViewController::rebuildScopeButtons() {
    // buttons() returns a list of its own, so removing from the group inside the loop is fine. The
    // buttons are deleted later, from the event loop, in case one of them is still handling an
    // event.
    for (auto* button : scopes_->buttons()) {
        scopes_->removeButton(button);
        button->deleteLater();
    }
    const auto options = viewModel_->availableFilterOptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto* button = new QToolButton(scopeBar_);
        button->setObjectName(QStringLiteral("kurzwahlScope%1").arg(i));
        button->setText(text(app::title(options[i])));
        button->setCheckable(true);
        button->setChecked(options[i] == viewModel_->filterState);
        // The scopes share the pane's width; a smaller text keeps them readable.
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        button->setFont(font);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        scopes_->addButton(button, static_cast<int>(i));
        scopeLayout_->addWidget(button);
    }
}

// Fills the column menu afresh and checks the entry whose count matches the one in use. Does
// nothing before viewDidLoad has made the menu.
void KurzwahlCollectionViewController::rebuildColumnMenu() {
    if (!columnMenu_) return;
    columnMenu_->clear();
    columnMenu_->addSection(text(L10n::kurzwahlFormatTitle()));
    for (auto setting : framework::kKurzwahlColumnSettingAllCases) {
        auto* action = columnMenu_->addAction(QString::fromUtf8(framework::localizedDescription(setting).data(),
                                                                static_cast<int>(framework::localizedDescription(setting).size())));
        action->setCheckable(true);
        action->setChecked(perLineOf(setting) == numberOfKurzwahlenPerLine_);
        // Just stores the setting. The grid and the check marks follow through the subscription in
        // observerViewModel, the same way as for a change made elsewhere.
        connect(action, &QAction::triggered, this, [setting] {
            framework::SharedDefaults::shared().numberOfKurzwahlColumns.setWrappedValue(setting);
        });
    }
}

bool KurzwahlCollectionViewController::dragEnabled() const { return viewModel_->canReorder(); }

// Has to be called after each change of scope or search text, since that decides whether dragging
// is allowed. The edit button is put into the navigation item again at the same time.
void KurzwahlCollectionViewController::setAllowEditKurzwahlen() {
    // Positions of a filtered list are not those of the stored list: no
    // drag while keys are hidden. The edit button stays.
    grid_->setDragEnabled(dragEnabled());
    grid_->setAcceptDrops(dragEnabled());
    // In a scroll area the drop events arrive at the viewport, so it needs the same setting as the
    // grid.
    grid_->viewport()->setAcceptDrops(dragEnabled());
    navigationItem().rightBarButtonItems = {editButton_};
    uikit::navigationItemDidChange(this);
}

// Applies the filter option with this index; an index outside the options is ignored and leaves
// the filter as it was.
void KurzwahlCollectionViewController::selectScope(int index) {
    const auto options = viewModel_->availableFilterOptions();
    if (index < 0 || index >= static_cast<int>(options.size())) return;
    viewModel_->filterState = options[static_cast<std::size_t>(index)];
    viewModel_->updateCurrentList();
    // A click has already checked the button, but a call from code has not. setChecked does not
    // emit idClicked, so this does not come back here.
    if (auto* button = scopes_->button(index)) button->setChecked(true);
    setAllowEditKurzwahlen();
}

// Resets scope and search together. The filter is set first, so the list update started by
// clearing the field already uses it.
void KurzwahlCollectionViewController::cancelSearch() {
    viewModel_->filterState = KurwahlFilter::all;
    searchField_->clear();  // reports the empty text as a search change
    // An already empty field reports no change when cleared, so the text is reset and the list
    // rebuilt here as well. With text in the field the list is therefore rebuilt twice.
    viewModel_->searchString.clear();
    viewModel_->updateCurrentList();
    if (auto* first = scopes_->button(0)) first->setChecked(true);
    setAllowEditKurzwahlen();
}

bool KurzwahlCollectionViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelSearch();
        // Swallows the key, so neither the field nor a widget around it acts on the same Escape.
        return true;
    }
    return QVRCollectionViewController::eventFilter(watched, event);
}

// Decides in fixed order: pick-up of a ringing key comes first, then a direct call, then the dial
// pad. A ringing key with dial-now set is therefore still offered for pick-up if that setting is
// on. An unset callback counts as a setting that is off.
void KurzwahlCollectionViewController::dialKey(int row) {
    auto item = items_->itemAt(row);
    if (!item || item->number().empty()) return;
    // The estimated full number is preferred and the stored one is the fallback; the stored number
    // is passed along as the internal one in both cases. With 45 stored and 55545 estimated, 55545
    // is the target and 45 the internal number; without an estimate both are 45.
    const std::string target = item->estimatedFullNumber().value_or(item->number());
    const bool pickup = services_.callPickup && services_.callPickup() && item->phoneState() == SIPPhoneState::ringing;
    if (pickup) {
        if (services_.dial) services_.dial(target, item->number(), true, true, this);
    } else if ((services_.alwaysCallDirect && services_.alwaysCallDirect()) || item->dialNow()) {
        if (services_.dial) services_.dial(target, item->number(), false, false, this);
    } else {
        showInKeypad(row);
    }
}

// Has no check for an empty number, so such a key puts an empty text into the dial pad. The tab is
// switched after the number is filled in, and not at all without a coordinator.
void KurzwahlCollectionViewController::showInKeypad(int row) {
    auto item = items_->itemAt(row);
    if (!item) return;
    if (services_.fillKeypad) services_.fillKeypad(item->number());
    if (auto coordinator = viewModel_->navigationCoordinator())
        coordinator->showElement(NavigationCoordinator::NavigationType::keypad);
}

// Dials the stored number as it is, for target and internal number alike. Unlike dialKey it does
// not look at the estimated full number, pick-up or dial-now, because the user has asked for this
// call explicitly in the menu.
void KurzwahlCollectionViewController::callStoredNumber(int row) {
    auto item = items_->itemAt(row);
    if (!item || item->number().empty() || !services_.dial) return;
    services_.dial(item->number(), item->number(), false, false, this);
}

// Opens the history of the key at this row. A row without a key, or an item that carries none, is
// ignored.
void KurzwahlCollectionViewController::openTimeline(int row, bool newWindow) {
    auto item = items_->itemAt(row);
    auto key = item ? item->kurzwahl() : nullptr;
    if (!key) return;
    // A callback that is set replaces the whole route below, including the checks for manager and
    // coordinator.
    if (services_.openTimeline) return services_.openTimeline(key, newWindow, this);
    auto manager = QVServiceManager::sharedInstance();
    auto coordinator = viewModel_->navigationCoordinator();
    if (!manager || !coordinator) return;
    // None when the key's chat could not be read: nothing opens then.
    auto timeline = makeTimeline(key, *manager);
    if (!timeline) return;
    // An existing window may be reused in both cases; the flag for opening a new one is added just
    // when the caller asks for it.
    const unsigned options = newWindow ? (SceneCoordinator::reuseExisting | SceneCoordinator::openNew)
                                       : SceneCoordinator::reuseExisting;
    coordinator->showDetail(FilterablePersonalTimeline::cached(timeline), options, false, this);
}

// The actions keep the row number and pass it on when chosen, through wrappers that do nothing
// once the screen is gone. The extra bool in their parameters is the checked state that triggered
// sends.
QMenu* KurzwahlCollectionViewController::makeContextMenu(int row) {
    auto item = items_->itemAt(row);
    if (!item) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kurzwahlContextMenu"));
    menu->setTitle(text(item->displayName()));
    menu->addSection(text(item->displayName()));
    auto* call = menu->addAction(text(L10n::callToNumberOrName(item->number())));
    call->setObjectName(QStringLiteral("call"));
    connect(call, &QAction::triggered, this,
            whileWidgetLives(this,
                             [row](KurzwahlCollectionViewController& screen, bool) { screen.callStoredNumber(row); }));
    auto* keypad = menu->addAction(text(L10n::showInKeypad()));
    keypad->setObjectName(QStringLiteral("showInKeypad"));
    connect(
        keypad, &QAction::triggered, this,
        whileWidgetLives(this, [row](KurzwahlCollectionViewController& screen, bool) { screen.showInKeypad(row); }));
    menu->addSeparator();
    auto* history = menu->addAction(text(L10n::showHistory()));
    history->setObjectName(QStringLiteral("showHistory"));
    connect(history, &QAction::triggered, this,
            whileWidgetLives(
                this, [row](KurzwahlCollectionViewController& screen, bool) { screen.openTimeline(row, false); }));
    auto* inNew = menu->addAction(text(L10n::showHistory() + " (" + L10n::inNewWindow() + ")"));
    inNew->setObjectName(QStringLiteral("showHistoryInNewWindow"));
    connect(inNew, &QAction::triggered, this,
            whileWidgetLives(
                this, [row](KurzwahlCollectionViewController& screen, bool) { screen.openTimeline(row, true); }));
    return menu;
}

void KurzwahlCollectionViewController::editButtonPressed() {
    if (!services_.makeListEditor) return;
    auto* navigation = navigationControllerOf(*this);
    QWidget* editor = services_.makeListEditor();
    if (!editor) return;
    // With no navigation controller to show it, the freshly made editor is disposed of here, as
    // nothing else in this method would take it over.
    if (navigation) navigation->pushViewController(editor);
    else editor->deleteLater();
}

// Asks again whether reordering is allowed, as the filter may have changed between the start of
// the drag and the drop.
void KurzwahlCollectionViewController::performDrop(int source, int destination) {
    if (!dragEnabled()) return;
    viewModel_->reorder(static_cast<std::size_t>(source), static_cast<std::size_t>(destination));
}

// Forces the reload from the server, unlike the one in viewDidAppear, which passes false.
void KurzwahlCollectionViewController::reloadCommand() {
    viewModel_->reloadDataFromServer(true);
    // Copied so that the delayed call holds its own callback. If the screen is destroyed during
    // the wait, the presence check is dropped.
    auto recheck = services_.recheckPresence;
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(3500),
                                    whileWidgetLives(this, [recheck](KurzwahlCollectionViewController&) {
                                        if (recheck) recheck();
                                    }));
}

// Must name the same action as performAction. The comparison is exact, so the trailing colon
// counts; other actions are reported as not handled here.
bool KurzwahlCollectionViewController::canPerformAction(const std::string& action) const {
    return action == "refreshCommand:";
}

void KurzwahlCollectionViewController::performAction(const std::string& action) {
    if (action == "refreshCommand:") reloadCommand();
}

}  // namespace app
