/*
 * Connects the contacts tab's widgets to ContactListModel and shows its state. Input such as
 * typing, a filter choice or the refresh command goes to the model, and reloadTable() copies the
 * model's state into the item model, so the list draws what the last reload took over. The
 * constructor wires the list and the model's callbacks, while the search field, filter and add
 * button are created in viewDidLoad(), so code that can run earlier has to allow for them being
 * null.
 */
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QKeyEvent>
#include <QToolButton>

#include "QVLogging/LoggerProvider.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/ViewController/ContactUserActivity.h"
#include "app/ViewController/Kontakte/View/ContactIndexBar.h"
#include "app/ViewController/Kontakte/View/ContactListDelegate.h"
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/ViewController/Kontakte/View/ContactListView.h"
#include "app/ViewController/Kontakte/View/ContactTypeFilterControl.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/Views/EmptyStateView.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "uikit/Bars.h"
#include "uikit/SearchField.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

using framework::L10n;

QString listText(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

ContactListTableViewController::Services ContactListTableViewController::Services::program() {
    Services services;
    services.list = ContactListServices::program();
    services.favorites = FavoritStore::program();
    // The shared manager is looked up at each call, not captured, so the fallback to a fresh
    // timeline applies whenever no manager exists at the moment a contact is opened.
    services.personalTimeline = [](const std::shared_ptr<framework::Contact>& contact) -> PersonalTimeline::Ptr {
        if (auto manager = QVServiceManager::sharedInstance()) return manager->timelines().personalTimeline(contact);
        return std::make_shared<PersonalTimeline>(contact);
    };
    return services;
}

// Members are initialised in the order of their declaration in the class: services_ has to stay
// ahead of model_, which is made from services_.list after the argument has been moved from.
ContactListTableViewController::ContactListTableViewController(
    std::shared_ptr<NavigationCoordinator> navigationCoordinator, Services services, QWidget* parent)
    : QVRTableViewController(parent),
      navigationCoordinator_(std::move(navigationCoordinator)),
      services_(std::move(services)),
      model_(ContactListModel::make(services_.list)),
      list_(new ContactListView(this)),
      items_(new ContactListItemModel(this)),
      delegate_(new ContactListDelegate(this)),
      indexBar_(new ContactIndexBar(this)) {
    setObjectName(QStringLiteral("ContactListTableViewController"));
    setTitle(listText(L10n::favorites()));
    list_->setObjectName(QStringLiteral("contactList"));
    list_->setModel(items_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Batched mode lays out 200 rows at a time and returns to the event loop in between, so a long
    // list does not hold up the window.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    list_->setFrameShape(QFrame::NoFrame);
    setSeparatorStyle(*list_, SeparatorStyle::singleLine);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(list_, 1);
    row->addWidget(indexBar_);
    model_->reloadTable = whileWidgetLives(this, [](ContactListTableViewController& list) { list.reloadTable(); });
    model_->typeFilterVisibilityChanged = whileWidgetLives(
        this, [](ContactListTableViewController& list, bool visible) { list.setTypeFilterVisible(visible); });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { openContact(index.row()); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openContact(index.row()); });
    connect(indexBar_, &ContactIndexBar::titleSelected, this, &ContactListTableViewController::scrollToIndexTitle);
}

// The model is held by a shared pointer and another holder could keep it past this screen, so the
// callbacks leading back here are cut.
ContactListTableViewController::~ContactListTableViewController() {
    model_->reloadTable = nullptr;
    model_->typeFilterVisibilityChanged = nullptr;
}

void ContactListTableViewController::viewDidLoad() {
    QVRTableViewController::viewDidLoad();
    addButton_ = new QToolButton(this);
    addButton_->setObjectName(QStringLiteral("createNewContact"));
    addButton_->setText(QStringLiteral("+"));
    addButton_->setToolTip(listText(L10n::createNewContact()));
    addButton_->setAccessibleName(listText(L10n::createNewContact()));
    addButton_->setAutoRaise(true);
    connect(addButton_, &QToolButton::clicked, this, &ContactListTableViewController::createNewContact);
    navigationItem().rightBarButtonItems = {addButton_};

    // The filter is restored before the control exists, because the control takes its first index
    // from currentContactType() below.
    model_->restoreTypeFilter();

    searchField_ = new uikit::SearchField(this);
    searchField_->setObjectName(QStringLiteral("contactSearchField"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setPlaceholderText(listText(L10n::search()));
    // A child widget that is not hidden explicitly appears with its parent, over the list; this
    // field's place is the navigation item's search bar.
    searchField_->hide();
    connect(searchField_, &QLineEdit::textChanged, this, &ContactListTableViewController::searchTextChanged);
    searchField_->installEventFilter(this);
    navigationItem().searchBar = searchField_;

    segmentedControl_ = new ContactTypeFilterControl(this);
    segmentedControl_->hide();
    // Set before valueChanged is connected, so the starting index is not sent back to the model as
    // if the user had chosen it.
    segmentedControl_->setSelectedIndex(static_cast<int>(model_->currentContactType()));
    connect(segmentedControl_, &ContactTypeFilterControl::valueChanged, this, [this](int index) {
        model_->setTypeFilter(index);
    });
    uikit::navigationItemDidChange(this);

    model_->refreshAll();
    // Sets the starting state now that the control exists; a callback that ran earlier would have
    // found no control and done nothing.
    setTypeFilterVisible(model_->localContactsAuthorized());

    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](ContactListTableViewController& list, const framework::ThemeRef& theme) {
            if (theme) list.applyTheme();
        })));
}

void ContactListTableViewController::viewWillAppear() { model_->loadContacts(false); }

void ContactListTableViewController::applyTheme() {
    auto theme = framework::ThemeManager::shared().current();
    if (!theme) return;
    if (auto* bar = uikit::enclosingNavigationController(this)) {
        bar->navigationBar()->setBarTintColor(uikit::toQColor(theme->kurzwahlHeaderColor()));
        bar->navigationBar()->setTintColor(uikit::toQColor(theme->kurzwahlHeaderContrastColor()));
    }
    // Theme colours that do not show, or cannot be read, give way to the
    // palette's.
    const QColor background = uikit::opaqueOr(uikit::toQColor(theme->defaultBackgroundColor()),
                                              QApplication::palette().color(QPalette::Base));
    // Text and tint are fitted to the background actually used, so the background has to be
    // settled first.
    const QColor textColour = uikit::readableOn(uikit::toQColor(theme->defaultBackgroundTextColor()), background);
    const QColor tint = uikit::readableOn(uikit::toQColor(theme->defaultTintColor()), background);
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    list_->setPalette(palette);
    setAutoFillBackground(true);
    QPalette own = this->palette();
    own.setColor(QPalette::Window, background);
    setPalette(own);
    // The header band is set off from the background in either direction: a dark one is lightened
    // by the factor 1.3, a light one darkened by 1.08, which takes white from 255 to about 236.
    const QColor band = background.lightnessF() < 0.5 ? background.lighter(130) : background.darker(108);
    delegate_->setColours(textColour, tint, band,
                          uikit::opaqueOr(uikit::toQColor(theme->viewSeperatorColor()), band.darker(115)));
    indexBar_->setTextColour(tint);
    if (segmentedControl_) segmentedControl_->setColours(QApplication::palette().color(QPalette::ButtonText), tint);
    // The empty-state view is built from the theme, so a change of theme has to build it anew.
    reloadTable();
}

// isVisible() is true only while all parents are shown as well, and setTypeFilterVisible() works
// later through the main queue, so this may lag behind a request.
bool ContactListTableViewController::typeFilterVisible() const {
    return segmentedControl_ && segmentedControl_->isVisible();
}

void ContactListTableViewController::setTypeFilterVisible(bool visible) {
    platform::MainQueue::async(whileWidgetLives(this, [visible](ContactListTableViewController& list) {
        if (!list.segmentedControl_) return;
        list.navigationItem().titleView = visible ? list.segmentedControl_ : nullptr;
        if (!visible) list.segmentedControl_->hide();
        uikit::navigationItemDidChange(&list);
    }));
}

void ContactListTableViewController::reloadTable() {
    const bool searching = model_->isSearching();
    items_->reload(*model_, searching, model_->searchQuery());
    // Search rows have no headers, so the letter strip would have nothing to lead to.
    indexBar_->setVisible(!searching);
    const auto theme = framework::ThemeManager::shared().current();
    const bool empty = searching ? model_->filteredContacts().empty() : model_->sections().empty();
    // The empty-state views need a theme; without one an empty list takes the same branch as a
    // filled one and any earlier view is removed.
    if (empty && theme) {
        if (searching)
            makeEmptyStateView(*list_, L10n::searchNoResult(), L10n::noSearchResults(),
                               framework::Asset::vlSearch96h.image(), *theme);
        else
            makeEmptyStateView(*list_, L10n::noContactlist(), L10n::noSearchResults(),
                               framework::Asset::vlContact96h.image(), *theme);
    } else {
        removeEmptyStateView(*list_);
        setSeparatorStyle(*list_, SeparatorStyle::singleLine);
    }
}

void ContactListTableViewController::searchTextChanged(const QString& typed) {
    if (settingSearchText_) return;
    // Emptying the field by hand also passes through here and sets the search active;
    // cancelSearch() is what switches it off.
    model_->setSearchActive(true);
    model_->setSearchText(typed.toStdString());
    updateSearchResults();
}

bool ContactListTableViewController::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the search field ends the search (the cancel button's part).
    if (watched == searchField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelSearch();
        return true;
    }
    return QVRTableViewController::eventFilter(watched, event);
}

void ContactListTableViewController::updateSearchResults() {
    if (model_->isSearching()) model_->scheduleSearch();
    reloadTable();
}

void ContactListTableViewController::cancelSearch() {
    // clear() emits textChanged before it returns; without the flag searchTextChanged() would
    // switch the search on again for an empty text and reload the table in the middle of the
    // cancel.
    settingSearchText_ = true;
    searchField_->clear();
    settingSearchText_ = false;
    // The model leaves the search before the last reload, because reloadTable() asks it which of
    // the two row layouts to build.
    model_->setSearchText(std::string());
    model_->setSearchActive(false);
    model_->loadContacts(true);
    reloadTable();
}

void ContactListTableViewController::scrollToIndexTitle(const QString& title, int position) {
    const int section = model_->sectionForIndexTitle(title.toStdString(), position);
    // An unknown section gives -1 and nothing scrolls. The same holds for every section during a
    // search, when no header rows exist.
    const int row = items_->headerRow(section);
    if (row < 0) return;
    list_->scrollTo(items_->index(row), QAbstractItemView::PositionAtTop);
}

void ContactListTableViewController::openContact(int row) {
    auto contact = items_->contactAt(row);
    // Header rows and rows out of range give no contact, so a click on a section letter ends here.
    if (!contact) return;
    auto* navigation = navigationControllerOf(*this);
    if (!navigation) return;
    auto timeline = services_.personalTimeline ? services_.personalTimeline(contact)
                                               : std::make_shared<PersonalTimeline>(contact);
    navigation->pushViewController(makeContactDetailTableViewController(timeline, navigationCoordinator_));
}

void ContactListTableViewController::createNewContact() {
    auto* editor = new ContactEditTableViewController(framework::VelistoFavorit::make(""), services_.favorites);
    editor->setDelegate(this, this);
    present(new QVNavigationController(editor));
}

void ContactListTableViewController::refreshCommand() {
    qvlogging::LoggerProvider::shared()->info("->");
    model_->refreshAll();
}

// This and performAction() compare the whole action name with its closing colon; a new action has
// to be added to both, or it is either refused or without effect.
bool ContactListTableViewController::canPerformAction(const std::string& action) const {
    return action == "refreshCommand:";
}

void ContactListTableViewController::performAction(const std::string& action) {
    if (action == "refreshCommand:") refreshCommand();
}

// The saved favourite is not inserted into the list directly; the contacts are loaded again, so
// that sections and order come from the model.
void ContactListTableViewController::contactEditTableViewController(ContactEditTableViewController&,
                                                                    const framework::VelistoFavorit::Ptr&) {
    model_->loadContacts(true);
}

}  // namespace app
