/*
 * Builds the detail table for one contact from its timeline and keeps it current. reloadTable
 * makes the prompt and the whole section list anew from timeline_, identityKeys_, subscriptions_
 * and shortcutsInfo_. Device, roster and shortcut reads run through services_, post their answers
 * to the main queue, store them in those members and call reloadTable again. Callbacks that reach
 * the screen go through whileWidgetLives, because an answer or a click may come after the screen
 * is gone. viewDidLoad starts the cycle, and a saved edit swaps timeline_, renews the observation
 * and rebuilds the table.
 */
#include "app/ViewController/Kontakte/View/ContactDetailTableViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/TimelineLookup.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "app/Shell/ProgramEntryActions.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "app/ViewController/Kontakte/View/ContactDetailChatClientManagementViewController.h"
#include "app/ViewController/Kontakte/Model/ContactListModel.h"
#include "app/ViewController/Kontakte/View/ContactNumberListModel.h"
#include "app/ViewController/Kontakte/View/ContactNumberListView.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

using framework::Contact;
using framework::L10n;
using framework::VelistoFavorit;
using qvrsimpleui::CellAccessoryType;
using qvrsimpleui::QVSimpleTableViewRow;
using qvrsimpleui::QVSimpleTableViewRowType;
using qvrsimpleui::QVSimpleTableViewSection;
using qvrsimpleui::RowList;

// False for a missing value as well as for an empty string, so callers add no row in either case.
bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

QVSimpleTableViewRow::Ptr detailRow(std::string title, std::string detail) {
    return QVSimpleTableViewRow::make(std::move(title), std::move(detail), QVSimpleTableViewRowType::detail);
}

// What the prompt names the contact as.
std::string kindName(const Contact& contact) {
    // A default user yields a single space: the prompt is then set, but shows no text. Kinds
    // without a case of their own are named as unknown.
    switch (ContactListModel::contactKind(contact)) {
        case framework::ContactTypes::favorit: return L10n::velistoFavorit();
        case framework::ContactTypes::localContact: return L10n::iosContact();
        case framework::ContactTypes::kurzwahl: return L10n::kurzwahl();
        case framework::ContactTypes::defaultUser: return " ";
        case framework::ContactTypes::participant: return L10n::velistoParticipant();
        default: return L10n::unknown();
    }
}

}  // namespace

// The null manager makes timelineForFavorit ask for the shared instance at each call, not once
// when the services are built.
ContactDetailServices ContactDetailServices::program() {
    return over(
        []() -> std::shared_ptr<VelistoMessageHandler> {
            // Asks first whether the service exists and answers null otherwise, so users of this
            // function must cope with null, as storeConversation does.
            return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared() : nullptr;
        },
        nullptr);
}

// Both arguments are copied into the closures, so they stay usable for as long as any copy of the
// services does. A given manager is thereby kept alive by the screens that use it.
ContactDetailServices ContactDetailServices::over(std::function<std::shared_ptr<VelistoMessageHandler>()> chatService,
                                                  std::shared_ptr<QVServiceManager> manager) {
    ContactDetailServices services;
    services.dial = programEntryActionServices().dial;
    services.copy = [](const std::string& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
    };
    // A missing service, a missing repository and a failed store all come back as false.
    // toggleChatEncryption needs no more than that to decide whether it must put the old setting
    // back.
    services.storeConversation = [chatService](framework::UserConversationModel& conversation) {
        const auto service = chatService();
        const auto repository = service ? service->appRepository() : nullptr;
        return repository && repository->store(conversation).ok();
    };
    // Uses the given manager, else the shared one. With neither, the favourite still gets a plain
    // timeline, so the screen has something to show after a save.
    services.timelineForFavorit = [manager](const VelistoFavorit::Ptr& favorit) -> PersonalTimeline::Ptr {
        if (auto m = manager ? manager : QVServiceManager::sharedInstance()) return makeTimeline(favorit, *m);
        return std::make_shared<PersonalTimeline>(favorit);
    };
    services.showContactType = [] { return framework::SharedDefaults::shared().showContactType.wrappedValue(); };
    services.chatEncryptionDisabled = [] { return framework::Davirazizu::config().shouldDisableChatEncryption(); };
    services.favorites = FavoritStore::program(manager);
    services.chat = ContactChatServices::over(chatService);
    services.shortcuts = VoiceShortcutCentre::desktop();
    services.applicationName = [] { return QApplication::applicationDisplayName().toStdString(); };
    return services;
}

// The table is a child of the screen, so Qt deletes it along with the screen; table_ is a plain
// pointer that owns nothing.
ContactDetailTableViewController::ContactDetailTableViewController(PersonalTimeline::Ptr timeline,
                                                                   std::shared_ptr<NavigationCoordinator> coordinator,
                                                                   ContactDetailServices services, QWidget* parent)
    : QVRViewController(parent),
      timeline_(std::move(timeline)),
      navigationCoordinator_(std::move(coordinator)),
      services_(std::move(services)),
      table_(new qvrsimpleui::QVSimpleTableViewController(this)) {
    setObjectName(QStringLiteral("ContactDetailTableViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // A null timeline is replaced by one over an empty favourite. The other methods use timeline_
    // without a null check and rely on this, as well as on contactEditTableViewController
    // assigning a non-null one. The contact inside may still be null, hence the check in the title
    // line.
    if (!timeline_) timeline_ = std::make_shared<PersonalTimeline>(VelistoFavorit::make(""));
    setTitle(QString::fromStdString(timeline_->contact() ? timeline_->contact()->displayName() : std::string()));
}

// The first reloadTable shows what is known at once, without waiting for shortcuts or devices;
// their answers each rebuild the table when they arrive. Passing true to loadIdentityKeys allows
// one rescan at the servers if no device is known.
void ContactDetailTableViewController::viewDidLoad() {
    QVRViewController::viewDidLoad();
    updateRightBarButton();
    table_->loadViewIfNeeded();
    loadShortcuts();
    reloadTable(currentLegacyState());
    loadIdentityKeys(true);
    observeLegacyState();
}

void ContactDetailTableViewController::observeLegacyState() {
    // Drops the previous observation before anything else. Without this, a change to a timeline
    // that has no conversation would return below and leave the old conversation still driving the
    // table.
    legacyObservation_ = platform::Cancellable();
    const auto conversation = timeline_->conversation();
    if (!conversation) return;
    platform::Publisher<LegacyState> states = conversation->legacyDetectionStatePublisher();
    // Equal states in a row are dropped, since each one delivered rebuilds the whole table.
    // Delivery is moved to the main thread because the handler touches widgets. The returned
    // handle has to be kept in legacyObservation_ for the observation to last.
    legacyObservation_ = states.removeDuplicates().receiveOnMain().sink(
        whileWidgetLives(this, [](ContactDetailTableViewController& screen, LegacyState state) { screen.reloadTable(state); }));
}

// No value means that there is no conversation, which is different from a conversation whose state
// is not legacy. chatSection treats both alike, as it tests for legacyDeviceActive alone.
std::optional<ContactDetailTableViewController::LegacyState> ContactDetailTableViewController::currentLegacyState() const {
    const auto conversation = timeline_->conversation();
    if (!conversation) return std::nullopt;
    return conversation->legacyDetectionState();
}

// Without a contact it returns early and leaves prompt and table as they were. The section
// builders called below count on that and use the contact unchecked.
void ContactDetailTableViewController::reloadTable(std::optional<LegacyState> legacyState) {
    const auto contact = timeline_->contact();
    if (!contact) return;
    if (services_.showContactType && services_.showContactType())
        navigationItem().prompt = QString::fromStdString(kindName(*contact));
    else
        navigationItem().prompt.reset();
    uikit::navigationItemDidChange(this);

    // These three sections are put in even when they have no rows, so chat, when present, is at
    // index 3. The later ones depend on a conversation, a coordinator and found shortcuts: with no
    // conversation but a coordinator, history takes index 3 instead.
    qvrsimpleui::SectionList sections{nameSection(*contact), numbersSection(), addressSection()};
    if (const auto conversation = timeline_->conversation()) sections.push_back(chatSection(conversation, legacyState));
    if (auto history = historySection()) sections.push_back(std::move(history));
    for (auto& shortcuts : voiceShortcutSections()) sections.push_back(std::move(shortcuts));
    table_->setSimpleSections(std::move(sections));
}

// Needs nothing but the contact, hence static. Empty parts get no row: with a display name and a
// company but neither first nor last name, the section has two rows.
QVSimpleTableViewSection::Ptr ContactDetailTableViewController::nameSection(const Contact& contact) {
    const auto names = contact.nameComponents();
    RowList rows;
    auto add = [&rows](const std::string& title, const std::optional<std::string>& value) {
        if (filled(value)) rows.push_back(detailRow(title, *value));
    };
    add(L10n::contactDisplayName(), contact.displayName());
    add(L10n::contactFirstName(), names.givenName);
    add(L10n::contactLastName(), names.familyName);
    add(L10n::contactCompany(), contact.company());
    auto section = QVSimpleTableViewSection::make();
    section->rows = std::move(rows);
    return section;
}

// The numbers stand in one list view, however many there are.
QVSimpleTableViewSection::Ptr ContactDetailTableViewController::numbersSection() {
    // Null entries are filtered out here, so the model is built from usable numbers. With none
    // left, the section is returned without rows rather than as null, since reloadTable puts it
    // into the list unchecked.
    auto section = QVSimpleTableViewSection::make();
    ContactNumberListModel::Numbers numbers;
    for (const auto& number : timeline_->contact()->phoneNumbers())
        if (number) numbers.push_back(number);
    if (numbers.empty()) return section;
    auto dial = whileWidgetLives(this, [](ContactDetailTableViewController& screen, const framework::PhoneNumber::Ptr& number) {
        screen.dial(number);
    });
    auto copyNumber = whileWidgetLives(this, [](ContactDetailTableViewController& screen, const std::string& handle) {
        if (screen.services_.copy) screen.services_.copy(handle);
    });
    // The builder holds its own copy of the numbers and of both callbacks, so it can run after
    // this method has returned. It shows the numbers as they were when the section was built; a
    // changed contact needs a new reloadTable.
    auto row = QVSimpleTableViewRow::make(std::string(), std::string(), QVSimpleTableViewRowType::customBuilder)
                   ->withCustumBuilder([dial, copyNumber, numbers](QWidget*, qvrsimpleui::IndexPath) -> QWidget* {
                       auto* list = new ContactNumberListView(new ContactNumberListModel(numbers));
                       list->setObjectName(QStringLiteral("contactNumbers"));
                       // The callbacks are stored in the list itself, so they refer to it by a
                       // QPointer, which turns null once the list is deleted. The model is looked
                       // up again at each use, and a row that yields no number does nothing.
                       QPointer<ContactNumberListView> view(list);
                       list->onSelect = [dial, view](int row) mutable {
                           auto* model = view ? qobject_cast<ContactNumberListModel*>(view->model()) : nullptr;
                           if (auto number = model ? model->numberAt(row) : nullptr) dial(number);
                       };
                       // The number as stored, not as shown: it pastes into any dialler.
                       list->onMenu = [copyNumber, view](int row, QMenu& menu) {
                           auto* model = view ? qobject_cast<ContactNumberListModel*>(view->model()) : nullptr;
                           const auto number = model ? model->numberAt(row) : nullptr;
                           if (!number) return;
                           QAction* copy = menu.addAction(QString::fromStdString(L10n::copyNumber()));
                           copy->setObjectName(QStringLiteral("copyNumber"));
                           // The text is copied out while the menu is being filled, so the click
                           // no longer depends on the model or on the row still being there. The
                           // action is also the connection's context, which ends the connection
                           // when the menu's action is deleted.
                           const std::string handle = number->handle;
                           QObject::connect(copy, &QAction::triggered, copy,
                                            [copyNumber, handle]() mutable { copyNumber(handle); });
                       };
                       return list;
                   });
    section->rows.push_back(std::move(row));
    return section;
}

// The lines carry no title, and empty ones are left out: an address without a second line gives
// three rows, in the order of the list below.
QVSimpleTableViewSection::Ptr ContactDetailTableViewController::addressSection() const {
    const auto contact = timeline_->contact();
    RowList rows;
    for (const auto& line : {contact->address1(), contact->address2(), contact->postalCode(), contact->city()})
        if (filled(line)) rows.push_back(detailRow(std::string(), *line));
    auto section = QVSimpleTableViewSection::make();
    section->rows = std::move(rows);
    return section;
}

// The row order is address, encryption, devices, then the two subscription directions. legacyState
// is handed in rather than read here, so that an observed state is shown exactly as it was
// delivered.
QVSimpleTableViewSection::Ptr ContactDetailTableViewController::chatSection(const TimelineConversationRef& conversation,
                                                                          std::optional<LegacyState> legacyState) {
    RowList rows;
    rows.push_back(detailRow(L10n::xmppAdresse(), deviceShownText(conversation->userId())));
    // A missing function counts as encryption being available. When the edition disables it,
    // neither the switch nor the legacy text appears, but the devices row below stays.
    if (!(services_.chatEncryptionDisabled && services_.chatEncryptionDisabled())) {
        // An active legacy device replaces the switch with a plain text row, so the setting can't
        // be flipped from the table in that state. An empty legacyState compares unequal and leads
        // to the switch.
        if (legacyState == LegacyState::legacyDeviceActive) {
            rows.push_back(detailRow(L10n::chatEncryption(), L10n::legacyDetectionContactDetailTitle()));
        } else {
            auto encryption = QVSimpleTableViewRow::make(L10n::chatEncryption(), QVSimpleTableViewRowType::switch_);
            encryption->isOn(conversation->shouldUseOmemo());
            // The handler ignores the switch's new value and flips the conversation's own setting.
            // The reload that follows draws the switch from the conversation again, so the two
            // agree afterwards.
            encryption->onChangeBoolValue(
                whileWidgetLives(this, [](ContactDetailTableViewController& screen, bool) { screen.toggleChatEncryption(); }));
            rows.push_back(std::move(encryption));
        }
    }
    rows.push_back(devicesRow(conversation));
    auto section = QVSimpleTableViewSection::make();
    section->title = L10n::menuMessaging();
    section->footerText = L10n::onlyClientsThatsSupportEncryptionCanReadMessage();
    // Both roster directions need an address to act on. With an empty user id the two rows and
    // their explaining footer line are left out together.
    if (const auto& user = conversation->userId(); !user.empty()) {
        section->footerText += "\n" + L10n::subtitleRosterSubSection();
        rows.push_back(subscriptionRow(true, user));
        rows.push_back(subscriptionRow(false, user));
    }
    // Moved last, because the block above may still add rows.
    section->rows = std::move(rows);
    return section;
}

QVSimpleTableViewRow::Ptr ContactDetailTableViewController::devicesRow(const TimelineConversationRef& conversation) {
    // Stays empty both before the first read, when identityKeys_ has no value, and after a read
    // that found nothing. One device gets its own wording; three devices go through
    // devicesPlural(3).
    std::string count;
    if (identityKeys_ && identityKeys_->size() == 1) count = L10n::oneDevice();
    else if (identityKeys_ && identityKeys_->size() > 1)
        count = L10n::devicesPlural(static_cast<std::int64_t>(identityKeys_->size()));
    auto row = detailRow(L10n::chatDevicesMngmtRemote(), count);
    row->withAccessoryType(CellAccessoryType::disclosureIndicator);
    // Held weakly so that the row doesn't keep the conversation alive; the click checks whether it
    // still exists.
    std::weak_ptr<framework::UserConversationModel> weakConversation = conversation;
    row->onSelect(whileWidgetLives(this, [weakConversation](ContactDetailTableViewController& screen, QWidget*) {
        // Without its conversation the list could neither rescan nor
        // re-key: the row then opens nothing.
        const auto conversation = weakConversation.lock();
        if (!conversation) return;
        auto* devices = new ContactDetailChatClientManagementViewController(screen.services_.chat);
        devices->userId = conversation->userId();
        devices->identityKeys = screen.identityKeys_;
        devices->setTitle(QString::fromStdString(L10n::chatDevicesMngmtRemote()));
        // Inside a navigation stack the list is pushed on it; otherwise it is presented in a
        // navigation controller of its own. The editor is opened in the same way.
        if (auto* navigation = navigationControllerOf(screen)) navigation->pushViewController(devices);
        else screen.present(new QVNavigationController(devices));
    }));
    return row;
}

// Reads the subscription kinds as last stored by loadIdentityKeys. Before the first read the list
// is empty, so both directions show as not subscribed until the answer rebuilds the table.
QVSimpleTableViewRow::Ptr ContactDetailTableViewController::subscriptionRow(bool incoming, const std::string& user) {
    const auto holds = [this](Subscription kind) {
        return std::find(subscriptions_.begin(), subscriptions_.end(), kind) != subscriptions_.end();
    };
    const bool subscribed = holds(incoming ? Subscription::incomingSubscribed : Subscription::outgoingSubscribed);
    const bool requested = holds(incoming ? Subscription::incomingRequest : Subscription::outgoingRequest);
    // Subscribed wins over requested: if the list holds both outgoingSubscribed and
    // outgoingRequest, the row reads as subscribed and takes no click. A direction that is merely
    // requested stays clickable.
    const std::string status = subscribed  ? L10n::titleOptionRosterSubscribed()
                               : requested ? L10n::titleOptionRosterRequested()
                                           : L10n::titleOptionRosterNotSubscribed();
    auto row = detailRow(incoming ? L10n::titleRosterIncoming() : L10n::titleRosterOutgoing(), status);
    if (subscribed) return row;
    row->onSelect(whileWidgetLives(this, [incoming, user](ContactDetailTableViewController& screen, QWidget* cell) {
        if (incoming) screen.acceptSubscription(user, cell);
        else screen.requestSubscription(user);
    }));
    return row;
}

// Nothing is sent until the user confirms in the alert. The actions capture the chat functions by
// value, so the answer and its follow-up work without the screen; reload alone is tied to the
// screen's life.
void ContactDetailTableViewController::acceptSubscription(const std::string& user, QWidget* cell) {
    if (!cell) return;
    auto reload = whileWidgetLives(this, [](ContactDetailTableViewController& screen) { screen.reloadLater(); });
    AlertModel sheet{L10n::anfrageBestaetigenTitle(), "", {}};
    sheet.actions.push_back({L10n::anfrageBestaetigenButton(), AlertAction::Style::defaultStyle,
                             [reload, user, chat = services_.chat](const AlertAction&) mutable {
                                 if (chat.ackSubscriptionRequest) chat.ackSubscriptionRequest(user, true);
                                 // The chat service's own handling follows the
                                 // answer's second whether or not the screen is
                                 // still open.
                                 platform::MainQueue::asyncAfter(std::chrono::seconds(1), [chat, user] {
                                     if (chat.handleRosterSubscription && chat.background)
                                         chat.background([chat, user] { chat.handleRosterSubscription(user); });
                                 });
                                 reload();
                             }});
    sheet.actions.push_back({L10n::cancel(), AlertAction::Style::cancel, nullptr});
    presentAlert(*this, sheet, "acceptSubscription");
}

void ContactDetailTableViewController::requestSubscription(const std::string& user) {
    // Name and message are read here on the main thread and copied into the job, which then
    // touches neither the timeline nor the screen.
    const std::string name = timeline_->contact()->displayName();
    const std::string message =
        L10n::defaultRosterSubscriptionMessage(services_.applicationName ? services_.applicationName() : std::string());
    // Added first, then asked: one job keeps the two in order.
    if (auto chat = services_.chat; chat.background)
        chat.background([chat, user, name, message] {
            if (chat.addToRoster) chat.addToRoster(user, name);
            if (chat.subscribeToRoster) chat.subscribeToRoster(user, name, message);
        });
    // Shown as soon as the job is handed over, without waiting for its result; the row's status
    // changes with the later reload.
    presentAlert(*this, AlertModel{L10n::rosterAnfrageGesendet(), "", {}}, "subscriptionRequested");
    reloadLater();
}

// Reads with false, so an empty device list after a roster step starts no rescan.
void ContactDetailTableViewController::reloadLater() {
    platform::MainQueue::asyncAfter(std::chrono::seconds(1),
                                    whileWidgetLives(this, [](ContactDetailTableViewController& screen) { screen.loadIdentityKeys(false); }));
}

// The conversation's user id is read on the main thread before the job starts. Without a
// conversation the device lookup still runs, with no user, while the roster lookup is left out. If
// there is no background runner, nothing is read and identityKeys_ keeps its state.
void ContactDetailTableViewController::loadIdentityKeys(bool rescanIfEmpty) {
    const auto conversation = timeline_->conversation();
    const std::optional<std::string> user =
        conversation ? std::optional<std::string>(conversation->userId()) : std::nullopt;
    const auto& chat = services_.chat;
    if (!chat.background) return;
    auto show = whileWidgetLives(this, [rescanIfEmpty](ContactDetailTableViewController& screen, std::vector<dazererkit::DeviceInfo> devices,
                                                       std::vector<Subscription> subscriptions) {
        // Noted before the list is moved into the member, as the parameter can't be relied on
        // afterwards.
        const bool none = devices.empty();
        // From here on identityKeys_ has a value, even for an empty list; that tells "read, none
        // found" from "not read yet".
        screen.identityKeys_ = std::move(devices);
        screen.subscriptions_ = std::move(subscriptions);
        // The rescan ends in loadIdentityKeys(false), which stops the chain. If the first read
        // finds 0 devices, the servers are asked once, the list is read again, and a second 0 is
        // simply shown.
        if (rescanIfEmpty && none) screen.forceRescan();
        screen.reloadTable(screen.currentLegacyState());
    });
    // Captured by copy, although chat is a reference into services_: the job may outlive the
    // screen and must not reach into it.
    chat.background([show, chat, user] {
        auto devices = chat.deviceInfo ? chat.deviceInfo(user) : std::vector<dazererkit::DeviceInfo>{};
        std::vector<Subscription> subscriptions;
        if (user && !user->empty() && chat.rosterItem)
            if (const auto item = chat.rosterItem(*user)) subscriptions = item->subscriptionType();
        // Read here, assigned on main: the screen's state is only touched there.
        platform::MainQueue::async(
            [show, devices = std::move(devices), subscriptions = std::move(subscriptions)]() mutable {
                show(std::move(devices), std::move(subscriptions));
            });
    });
}

// Does nothing without a conversation, a user id or a background runner. The second read is posted
// after the rescan call has returned, and passes false so that an empty result can't start another
// rescan.
void ContactDetailTableViewController::forceRescan() {
    const auto conversation = timeline_->conversation();
    const auto& chat = services_.chat;
    if (!conversation || conversation->userId().empty() || !chat.background) return;
    auto reload = whileWidgetLives(this, [](ContactDetailTableViewController& screen) { screen.loadIdentityKeys(false); });
    chat.background([reload, chat, user = conversation->userId()] {
        if (chat.rescanUserDevices) chat.rescanUserDevices(user);
        platform::MainQueue::async(reload);
    });
}

// Null means no section, and reloadTable checks for that before adding it. The coordinator is held
// weakly by the row, so a click after its end does nothing.
QVSimpleTableViewSection::Ptr ContactDetailTableViewController::historySection() {
    if (!navigationCoordinator_) return nullptr;
    std::weak_ptr<NavigationCoordinator> coordinator = navigationCoordinator_;
    auto row = QVSimpleTableViewRow::make(L10n::history(), QVSimpleTableViewRowType::centeredTitle);
    row->onSelect(whileWidgetLives(this, [coordinator](ContactDetailTableViewController& screen, QWidget*) {
        auto c = coordinator.lock();
        if (!c) return;
        // Brings an open window of the contact forward, opens no new one.
        c->showDetail(FilterablePersonalTimeline::cached(screen.timeline_), 1, false, &screen);
    }));
    auto section = QVSimpleTableViewSection::make();
    section->rows.push_back(std::move(row));
    return section;
}

// The answer replaces the earlier list as a whole, so an empty one removes the shortcut section at
// the next rebuild.
void ContactDetailTableViewController::loadShortcuts() {
    if (!services_.shortcuts) return;
    auto show = whileWidgetLives(this, [](ContactDetailTableViewController& screen, std::vector<SiriShortcut> found) {
        screen.shortcutsInfo_ = std::move(found);
        screen.reloadTable(screen.currentLegacyState());
    });
    getSiriShortcuts(timeline_->contact(), *services_.shortcuts, [show](std::vector<SiriShortcut> found) {
        // The centre answers on its own queue: the list is assigned on main.
        platform::MainQueue::async([show, found = std::move(found)]() mutable { show(std::move(found)); });
    });
}

// Returns a list instead of a pointer, so that reloadTable can append the result without a null
// check. Each row shows the spoken phrase in quotation marks and the number it belongs to.
qvrsimpleui::SectionList ContactDetailTableViewController::voiceShortcutSections() const {
    if (shortcutsInfo_.empty()) return {};
    auto section = QVSimpleTableViewSection::make();
    section->title = L10n::siriShortcuts();
    for (const auto& shortcut : shortcutsInfo_)
        section->rows.push_back(detailRow("\"" + shortcut.invocationPhrase + "\"", shortcut.number));
    return {section};
}

void ContactDetailTableViewController::toggleChatEncryption() {
    const auto conversation = timeline_->conversation();
    if (!conversation) return;
    // Must be read before the toggle, which changes the setting. The exact earlier value is put
    // back on failure rather than toggling a second time.
    const auto stored = conversation->encryptionSetting();
    conversation->toggleWantedEncryptionSetting();
    // A missing store function is handled like a failed store, so the change is not kept.
    if (!services_.storeConversation || !services_.storeConversation(*conversation)) {
        // Not stored: back to the stored setting, so that a restart shows
        // what this screen shows.
        conversation->setEncryptionSetting(stored);
        qvlogging::LoggerProvider::shared()->error("Storing the chat encryption setting failed");
    }
    // Runs after success and failure alike. After a failure it is what moves the switch back, as
    // the row is drawn again from the restored setting.
    reloadTable(currentLegacyState());
}

// Dials the number in its printed form, whereas the copy menu uses the stored handle. The screen
// goes along as the widget the call is placed from.
void ContactDetailTableViewController::dial(const framework::PhoneNumber::Ptr& number) {
    if (services_.dial) services_.dial(number->prettyPrintedNumber(), this);
}

// Also called after a save, since the contact may have become a favourite and the button must then
// say edit instead of create.
void ContactDetailTableViewController::updateRightBarButton() {
    // Deletion is left to the event loop, so an event of the old button that is still being
    // handled can finish. The pointer is replaced right below and never stays on the old button.
    if (editButton_) editButton_->deleteLater();
    const bool favourite = std::dynamic_pointer_cast<VelistoFavorit>(timeline_->contact()) != nullptr;
    editButton_ = makeBarButton(favourite ? L10n::edit() : L10n::createNewContact(), "editContact", this);
    connect(editButton_, &QToolButton::clicked, this, &ContactDetailTableViewController::showContactEditViewController);
    navigationItem().rightBarButtonItems = {editButton_};
    uikit::navigationItemDidChange(this);
}

void ContactDetailTableViewController::showContactEditViewController() {
    // The cast gives null for a contact of another kind, which selects the path for a new
    // favourite.
    auto favorit = std::dynamic_pointer_cast<VelistoFavorit>(timeline_->contact());
    if (!favorit) {
        // Any other contact becomes a new favourite with its numbers.
        favorit = VelistoFavorit::make("");
        // Just the numbers are carried over here; the names are not copied into the new favourite.
        favorit->telefonnummern = timeline_->contact()->phoneNumbers();
    }
    auto* editor = new ContactEditTableViewController(favorit, services_.favorites);
    editor->setDelegate(this, this);
    if (auto* navigation = navigationControllerOf(*this)) navigation->pushViewController(editor);
    else present(new QVNavigationController(editor));
}

void ContactDetailTableViewController::contactEditTableViewController(ContactEditTableViewController&,
                                                                      const VelistoFavorit::Ptr& didSave) {
    // A null result leaves the screen as it was.
    if (!didSave) return;
    auto timeline = services_.timelineForFavorit ? services_.timelineForFavorit(didSave) : nullptr;
    // Falls back to a plain timeline, so timeline_ is never null. It has to be assigned before the
    // steps below, as title, button, observation and table all read from it.
    timeline_ = timeline ? timeline : std::make_shared<PersonalTimeline>(didSave);
    setTitle(QString::fromStdString(timeline_->contact()->displayName()));
    updateRightBarButton();
    // The new timeline may have another conversation or none, so the old observation must not go
    // on.
    observeLegacyState();
    reloadTable(currentLegacyState());
}

// The toggle is offered while there is a conversation to change. Two commands are refused here
// whatever the base class would say, and names not listed are passed on to it.
bool ContactDetailTableViewController::canPerformAction(const std::string& action) const {
    if (action == "toggleChatEncryption") return timeline_->conversation() != nullptr;
    if (action == "refreshCommand:" || action == "forceRescan") return true;
    if (action == "showContactDetail" || action == "delete:") return false;
    return QVRViewController::canPerformAction(action);
}

// Both refresh names lead to the same rescan and differ in the log line alone. The early returns
// keep handled actions from reaching the base class as well.
void ContactDetailTableViewController::performAction(const std::string& action) {
    if (action == "toggleChatEncryption") return toggleChatEncryption();
    if (action == "refreshCommand:" || action == "forceRescan") {
        if (action == "refreshCommand:") qvlogging::LoggerProvider::shared()->info("->");
        return forceRescan();
    }
    QVRViewController::performAction(action);
}

// No value means that the command has no check mark. For the toggle, a missing conversation gives
// false, so the command then shows as unchecked.
std::optional<bool> ContactDetailTableViewController::commandState(const std::string& action) const {
    qvlogging::LoggerProvider::shared()->info("Validate " + action);
    if (action != "toggleChatEncryption") return std::nullopt;
    const auto conversation = timeline_->conversation();
    return conversation && conversation->shouldUseOmemo();
}

}  // namespace app
