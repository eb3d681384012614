/*
 * Shows one contact as table sections and starts the actions on it: dialling, copying, chat
 * encryption, history and editing. Rows reach the table through reloadTable alone, which rebuilds
 * them from timeline_ on load, when the legacy state changes, after an encryption toggle and after
 * a saved edit. Saving replaces timeline_, so the title, the edit button, the observation and the
 * table are renewed together. Outside effects go through services_, whose functions are tested
 * before they are called.
 */
#include "app/ViewController/Kontakte/ContactDetailTableViewController.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "app/Shell/ProgramEntryActions.h"
#include "app/ViewController/BarButton.h"
#include "app/ViewController/Kontakte/ContactListModel.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/ViewControllerExtension.h"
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

// Absent and empty count alike, so neither produces a row.
bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

QVSimpleTableViewRow::Ptr detailRow(std::string title, std::string detail) {
    return QVSimpleTableViewRow::make(std::move(title), std::move(detail), QVSimpleTableViewRowType::detail);
}

// What the prompt names the contact as.
std::string kindName(const Contact& contact) {
    switch (ContactListModel::contactKind(contact)) {
        case framework::ContactTypes::favorit: return L10n::velistoFavorit();
        case framework::ContactTypes::localContact: return L10n::iosContact();
        case framework::ContactTypes::kurzwahl: return L10n::kurzwahl();
        // The space gives a prompt without visible text, while reset() in reloadTable removes the
        // prompt.
        case framework::ContactTypes::defaultUser: return " ";
        case framework::ContactTypes::participant: return L10n::velistoParticipant();
        default: return L10n::unknown();
    }
}

}  // namespace

// Binds the services to the running program. The controller accepts empty functions too: an empty
// dial or copy does nothing, and an empty storeConversation counts as a failed store.
ContactDetailServices ContactDetailServices::program() {
    ContactDetailServices services;
    services.dial = programEntryActionServices().dial;
    services.copy = [](const std::string& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
    };
    // A missing chat service, a missing repository and a failed store all give false, which makes
    // toggleChatEncryption take its change back.
    services.storeConversation = [](framework::UserConversationModel& conversation) {
        if (!VelistoMessageHandler::sharedExists()) return false;
        const auto repository = VelistoMessageHandler::shared()->appRepository();
        return repository && repository->store(conversation).ok();
    };
    // Without a service manager the favourite gets a new timeline of its own, so the result is
    // never null on that path.
    services.timelineForFavorit = [](const VelistoFavorit::Ptr& favorit) -> PersonalTimeline::Ptr {
        if (auto manager = QVServiceManager::sharedInstance()) return manager->personalTimeline(favorit);
        return std::make_shared<PersonalTimeline>(favorit);
    };
    services.showContactType = [] { return framework::SharedDefaults::shared().showContactType.wrappedValue(); };
    services.chatEncryptionDisabled = [] { return framework::Davirazizu::config().shouldDisableChatEncryption(); };
    services.favorites = FavoritStore::program();
    return services;
}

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
    // Replaces a null timeline with one around an empty favourite, so that the other methods can
    // use timeline_ without a check. Its contact is still tested where it may be missing.
    if (!timeline_) timeline_ = std::make_shared<PersonalTimeline>(VelistoFavorit::make(""));
    setTitle(QString::fromStdString(timeline_->contact() ? timeline_->contact()->displayName() : std::string()));
}

void ContactDetailTableViewController::viewDidLoad() {
    QVRViewController::viewDidLoad();
    updateRightBarButton();
    table_->loadViewIfNeeded();
    // The first fill does not wait for the observation, which delivers nothing for a contact
    // without a conversation.
    reloadTable(currentLegacyState());
    observeLegacyState();
}

// Follows the legacy state of the current timeline's conversation. It has to run again whenever
// timeline_ is replaced, or the table would go on listening to the former conversation.
void ContactDetailTableViewController::observeLegacyState() {
    // Cleared before the early return, so that a new timeline without a conversation does not keep
    // the previous observation.
    legacyObservation_ = platform::Cancellable();
    const auto conversation = timeline_->conversation();
    if (!conversation) return;
    QPointer<ContactDetailTableViewController> self(this);
    platform::Publisher<LegacyState> states = conversation->legacyDetectionStatePublisher();
    // Repeated equal states do not rebuild the table, and the rebuild runs on the main thread
    // because it touches widgets.
    legacyObservation_ = states.removeDuplicates().receiveOnMain().sink([self](LegacyState state) {
        if (self) self->reloadTable(state);
    });
}

// nullopt means that there is no conversation, which differs from a conversation in which no
// legacy device is active.
std::optional<ContactDetailTableViewController::LegacyState> ContactDetailTableViewController::currentLegacyState() const {
    const auto conversation = timeline_->conversation();
    if (!conversation) return std::nullopt;
    return conversation->legacyDetectionState();
}

// Takes the state as a parameter, so that the observer shows exactly the value it was given.
void ContactDetailTableViewController::reloadTable(std::optional<LegacyState> legacyState) {
    const auto contact = timeline_->contact();
    // numbersSection and addressSection use the contact without a check of their own, so this
    // return has to stay ahead of them. The table then keeps its previous content.
    if (!contact) return;
    // The prompt is removed explicitly when the setting is off, since an earlier reload may have
    // set one.
    if (services_.showContactType && services_.showContactType())
        navigationItem().prompt = QString::fromStdString(kindName(*contact));
    else
        navigationItem().prompt.reset();
    uikit::navigationItemDidChange(this);

    qvrsimpleui::SectionList sections{nameSection(*contact), numbersSection(), addressSection()};
    // Chat and history are left out entirely when they do not apply. The three sections before
    // them are passed on even when they have no rows.
    if (const auto conversation = timeline_->conversation()) sections.push_back(chatSection(conversation, legacyState));
    if (auto history = historySection()) sections.push_back(std::move(history));
    table_->setSimpleSections(std::move(sections));
}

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

QVSimpleTableViewSection::Ptr ContactDetailTableViewController::numbersSection() {
    RowList rows;
    QPointer<ContactDetailTableViewController> self(this);
    for (const auto& number : timeline_->contact()->phoneNumbers()) {
        // The list may hold null entries, which get no row.
        if (!number) continue;
        // The handlers refer to the number weakly and do nothing once it is gone. The row itself
        // is given the strong pointer through holding below.
        std::weak_ptr<framework::PhoneNumber> weakNumber = number;
        auto row = detailRow(number->labelValue(), number->prettyPrintedNumber());
        row->onSelect([self, weakNumber](QWidget*) {
            if (auto n = weakNumber.lock(); self && n) self->dial(n);
        });
        // The number as stored, not as shown: it pastes into any dialler.
        row->withMenu([self, weakNumber](QMenu& menu) {
            QAction* copy = menu.addAction(QString::fromStdString(L10n::copyNumber()));
            copy->setObjectName(QStringLiteral("copyNumber"));
            // The action is its own context object, so the connection ends with the menu entry.
            // The controller is checked separately, because it may go while the menu is open.
            QObject::connect(copy, &QAction::triggered, copy, [self, weakNumber] {
                if (auto n = weakNumber.lock(); self && n && self->services_.copy) self->services_.copy(n->handle);
            });
        });
        row->holding(number);
        rows.push_back(std::move(row));
    }
    auto section = QVSimpleTableViewSection::make();
    section->rows = std::move(rows);
    return section;
}

QVSimpleTableViewSection::Ptr ContactDetailTableViewController::addressSection() const {
    const auto contact = timeline_->contact();
    RowList rows;
    for (const auto& line : {contact->address1(), contact->address2(), contact->postalCode(), contact->city()})
        if (filled(line)) rows.push_back(detailRow(std::string(), *line));
    auto section = QVSimpleTableViewSection::make();
    section->rows = std::move(rows);
    return section;
}

QVSimpleTableViewSection::Ptr ContactDetailTableViewController::chatSection(const TimelineConversationRef& conversation,
                                                                          std::optional<LegacyState> legacyState) {
    QPointer<ContactDetailTableViewController> self(this);
    RowList rows;
    rows.push_back(detailRow(L10n::xmppAdresse(), conversation->userId()));
    // Without a function to ask, encryption counts as available. If it is disabled, the section
    // keeps just the address row.
    if (!(services_.chatEncryptionDisabled && services_.chatEncryptionDisabled())) {
        // An active legacy device replaces the switch with plain text, so the setting cannot be
        // changed from this table. An empty optional is unequal to any state and therefore leads
        // to the switch.
        if (legacyState == LegacyState::legacyDeviceActive) {
            rows.push_back(detailRow(L10n::chatEncryption(), L10n::legacyDetectionContactDetailTitle()));
        } else {
            auto encryption = QVSimpleTableViewRow::make(L10n::chatEncryption(), QVSimpleTableViewRowType::switch_);
            encryption->isOn(conversation->shouldUseOmemo());
            // The new switch value is ignored on purpose. toggleChatEncryption flips the
            // conversation's own setting and then reloads, so the switch ends up showing the
            // conversation and not the tap.
            encryption->onChangeBoolValue([self](bool) {
                if (self) self->toggleChatEncryption();
            });
            rows.push_back(std::move(encryption));
        }
    }
    auto section = QVSimpleTableViewSection::make();
    section->title = L10n::menuMessaging();
    section->footerText = L10n::onlyClientsThatsSupportEncryptionCanReadMessage();
    section->rows = std::move(rows);
    return section;
}

QVSimpleTableViewSection::Ptr ContactDetailTableViewController::historySection() {
    // A null result tells reloadTable to leave the section out; without a coordinator the row
    // would have nowhere to lead.
    if (!navigationCoordinator_) return nullptr;
    QPointer<ContactDetailTableViewController> self(this);
    std::weak_ptr<NavigationCoordinator> coordinator = navigationCoordinator_;
    auto row = QVSimpleTableViewRow::make(L10n::history(), QVSimpleTableViewRowType::centeredTitle);
    // timeline_ is read when the row is selected and not when it is built. The weak pointer keeps
    // the row from prolonging the coordinator's life.
    row->onSelect([self, coordinator](QWidget*) {
        auto c = coordinator.lock();
        if (!self || !c) return;
        // Brings an open window of the contact forward, opens no new one.
        c->showDetail(FilterablePersonalTimeline::cached(self->timeline_), 1, false, self);
    });
    auto section = QVSimpleTableViewSection::make();
    section->rows.push_back(std::move(row));
    return section;
}

void ContactDetailTableViewController::toggleChatEncryption() {
    const auto conversation = timeline_->conversation();
    if (!conversation) return;
    // Remembered before the toggle, because the toggle changes the conversation in place and the
    // old value is needed for the way back.
    const auto stored = conversation->encryptionSetting();
    conversation->toggleWantedEncryptionSetting();
    if (!services_.storeConversation || !services_.storeConversation(*conversation)) {
        // Not stored: back to the stored setting, so that a restart shows
        // what this screen shows.
        conversation->setEncryptionSetting(stored);
        qvlogging::LoggerProvider::shared()->error("Storing the chat encryption setting failed");
    }
    // Runs after success and failure alike. After a failed store it moves the switch back, which
    // the user's tap has already turned.
    reloadTable(currentLegacyState());
}

void ContactDetailTableViewController::dial(const framework::PhoneNumber::Ptr& number) {
    if (services_.dial) services_.dial(number->prettyPrintedNumber(), this);
}

void ContactDetailTableViewController::updateRightBarButton() {
    // deleteLater lets a click still being handled by the old button finish before the button
    // goes.
    if (editButton_) editButton_->deleteLater();
    // The same cast decides in showContactEditViewController whether the favourite itself is
    // edited or a new one is created, so caption and action have to agree. A missing contact gives
    // the caption for creating.
    const bool favourite = std::dynamic_pointer_cast<VelistoFavorit>(timeline_->contact()) != nullptr;
    editButton_ = makeBarButton(favourite ? L10n::edit() : L10n::createNewContact(), "editContact", this);
    connect(editButton_, &QToolButton::clicked, this, &ContactDetailTableViewController::showContactEditViewController);
    navigationItem().rightBarButtonItems = {editButton_};
    uikit::navigationItemDidChange(this);
}

void ContactDetailTableViewController::showContactEditViewController() {
    auto favorit = std::dynamic_pointer_cast<VelistoFavorit>(timeline_->contact());
    // The shown contact stays untouched: the editor works on this new object, and the screen
    // switches to it when the editor reports a save.
    if (!favorit) {
        // Any other contact becomes a new favourite with its numbers.
        favorit = VelistoFavorit::make("");
        favorit->telefonnummern = timeline_->contact()->phoneNumbers();
    }
    auto* editor = new ContactEditTableViewController(favorit, services_.favorites);
    editor->setDelegate(this, this);
    // Inside a navigation controller the editor is pushed. Otherwise it gets one of its own, so
    // that it still has a navigation bar.
    if (auto* navigation = navigationControllerOf(*this)) navigation->pushViewController(editor);
    else present(new QVNavigationController(editor));
}

// Moves the screen to the saved favourite. A null favourite changes nothing.
void ContactDetailTableViewController::contactEditTableViewController(ContactEditTableViewController&,
                                                                      const VelistoFavorit::Ptr& didSave) {
    if (!didSave) return;
    auto timeline = services_.timelineForFavorit ? services_.timelineForFavorit(didSave) : nullptr;
    // Comes first, since the title, the button, the observation and the table all read timeline_.
    // A missing service and a null result both fall back to a timeline made here.
    timeline_ = timeline ? timeline : std::make_shared<PersonalTimeline>(didSave);
    setTitle(QString::fromStdString(timeline_->contact()->displayName()));
    updateRightBarButton();
    observeLegacyState();
    reloadTable(currentLegacyState());
}

bool ContactDetailTableViewController::canPerformAction(const std::string& action) const {
    // Matches the check in toggleChatEncryption: without a conversation there is nothing to
    // toggle.
    if (action == "toggleChatEncryption") return timeline_->conversation() != nullptr;
    return QVRViewController::canPerformAction(action);
}

void ContactDetailTableViewController::performAction(const std::string& action) {
    // Returns here, so the base class does not see an action this screen has handled.
    if (action == "toggleChatEncryption") return toggleChatEncryption();
    QVRViewController::performAction(action);
}

}  // namespace app
