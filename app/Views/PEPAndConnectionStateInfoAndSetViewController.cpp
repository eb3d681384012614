/*
 * Builds a settings table from the current values and rebuilds it whole whenever one of them
 * changes. Loading the screen fills the table once and asks for the SIP account in the background;
 * each appearance then checks the chat for errors and renews the subscriptions that trigger later
 * rebuilds. Row handlers look up SettingsLinks again at the tap, because links and settings may
 * have changed since the row was made. Anything that ends on another queue comes back through the
 * main queue before it touches the screen. A chosen presence runs through updatePEPState, which
 * closes the screen unless the status is fixed or publishing fails.
 */
#include "app/Views/PEPAndConnectionStateInfoAndSetViewController.h"

#include <algorithm>

#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "app/Views/RedirectionConfigurationTableViewController.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace app {

using framework::L10n;
using namespace qvrsimpleui;
using dazererkit::PEPState;

namespace {

qvlogging::Logger& ownStatusLog() { return *qvlogging::LoggerProvider::shared(); }

// No value stored reads as unknown.
std::string stateText(std::optional<AppErrorState> state) { return displayText(state.value_or(AppErrorState::unknown)); }

// Nullopt means the store has no entry for the key, which callers treat as "not ok" while
// stateText shows it as unknown.
std::optional<AppErrorState> stateOf(const AppErrorStateStore& store, AppErrorStateStore::Key key) {
    // Held in a local so that the iterator from find() and the end() it is compared with belong to
    // the same container.
    const auto values = store.values();
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// The colour depends on the presence number alone, so the state is built without a status text.
QColor presenceColor(int state) {
    return uikit::toQColor(framework::color(PEPState::fromGlobal(state, std::nullopt)));
}

// Asked afresh for each row that is built, so a new theme reaches the cells at the next rebuild.
QColor cellBackground() { return uikit::toQColor(framework::ThemeManager::shared().current()->cellBackgroundColor()); }

}  // namespace

// Works byte by byte in two steps: copy up to kShownTextLimit bytes with control characters turned
// into spaces, then tidy the end if something was left out. The result is for display; handlers
// publish the unclipped text.
std::string PEPAndConnectionStateInfoAndSetViewController::shownText(const std::string& text) {
    std::string shown;
    shown.reserve(std::min(text.size(), kShownTextLimit));
    // The bytes must be unsigned here: as signed chars, UTF-8 bytes from 0x80 up would be
    // negative, fall below 0x20 and turn into spaces.
    for (unsigned char c : text) {
        if (shown.size() >= kShownTextLimit) break;
        shown.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    }
    // Each input byte gives one output byte, so a shorter result means the text was cut. A text of
    // exactly 200 bytes stays as it is and gets no ellipsis.
    if (shown.size() < text.size()) {
        // Never end inside a UTF-8 sequence.
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
        // The loop above stops at the lead byte, which has to go as well. If byte 199 starts a
        // three-byte character and byte 200 continues it, both are dropped and 198 bytes remain;
        // the ellipsis then adds three, giving 201. A multi-byte character that ends exactly at
        // the limit is dropped too.
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
        shown += "\u2026";
    }
    return shown;
}

PEPAndConnectionStateInfoAndSetViewController::PEPAndConnectionStateInfoAndSetViewController(QWidget* parent)
    : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("PEPAndConnectionStateInfoAndSetViewController"));
}

// The table is filled before the account is known. Until the answer arrives, account stays empty
// and the SIP row falls back to the stored connection state.
void PEPAndConnectionStateInfoAndSetViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    reloadTable();
    auto* done = makeBarButton(L10n::done(), "dismissVC", this);
    connect(done, &QToolButton::clicked, this, &PEPAndConnectionStateInfoAndSetViewController::dismissVC);
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{done};
    navigationItem().title = QString::fromStdString(L10n::meinStatus());
    uikit::navigationItemDidChange(this);
    if (auto& ask = SettingsLinks::current().defaultAccount) {
        auto show = whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen, const SettingsLinks::SIPAccountState& found) {
            screen.account = found;
            screen.reloadTableSoon();
        });
        // The request runs off the main thread, so it takes its own copy of the function. The
        // answer may come on another thread and is posted to the main queue before account is
        // written; an empty answer leaves the screen as it was.
        platform::GlobalQueue::async([show, ask] {
            ask([show](std::optional<SettingsLinks::SIPAccountState> found) {
                if (!found) return;
                platform::MainQueue::async([show, found]() mutable { show(*found); });
            });
        });
    }
}

void PEPAndConnectionStateInfoAndSetViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    checkChatError(false);
    subscribe();
}

// Connects the screen to its three sources of change. A link that is not set is skipped, and the
// table then simply gets no updates from that source. Do-not-disturb is not among them, which is
// why its row reloads the table itself.
void PEPAndConnectionStateInfoAndSetViewController::subscribe() {
    auto& links = SettingsLinks::current();
    // One set per screen: an earlier appearance's subscriptions end here.
    combinetokens.clear();
    if (links.ownPepState)
        combinetokens.push_back(links.ownPepState().publisher().sink(
            whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen, const PEPState&) { screen.reloadTableSoon(); })));
    if (links.errorStates)
        combinetokens.push_back(links.errorStates().myGlobalStatePublisher().receiveOnMain().sink(
            whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen, AppErrorState) {
                // While a presence row is open, its free-text field is in the table, and a rebuild
                // would replace it with an empty one. A connection change is therefore not shown
                // until a later rebuild.
                if (!screen.designatedState) screen.reloadTableSoon();
            })));
    // Rebuilds without the delay, because a change here alters both the lock row and whether the
    // presence rows are grey.
    combinetokens.push_back(links.defaults().statusFixed.publisher().removeDuplicates().receiveOnMain().sink(
        whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen, bool) { screen.reloadTable(); })));
}

QWidget& PEPAndConnectionStateInfoAndSetViewController::alertHost() {
    // A popover closes when another window opens, and would take an alert
    // of its own with it: the alert goes onto the window it points at.
    auto* presentation = uikit::Presentation::of(this);
    // Without a presentation, with another style or without an anchor, the screen itself carries
    // the alert.
    if (presentation && presentation->style() == uikit::Presentation::Style::popover && presentation->anchor())
        return *presentation->anchor();
    return *this;
}

void PEPAndConnectionStateInfoAndSetViewController::dismissVC() {
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
}

// Makes all sections anew from current values, so nothing in the rows has to be kept up to date by
// hand. With chat disabled the whole presence section is missing, and with it the fixed-status row
// that pepStateSection adds.
void PEPAndConnectionStateInfoAndSetViewController::reloadTable() {
    SectionList sections;
    if (!SettingsLinks::current().defaults().isChatDisabled()) {
        sections.push_back(pepStateSection());
        sections.push_back(QVSimpleTableViewSection::make());
    }
    sections.push_back(dndSection());
    sections.push_back(redirectionSection());
    sections.push_back(connectionStateSection());
    // The new sections must be set before the popover is fitted, since the fitting measures the
    // rows in the table.
    setSimpleSections(std::move(sections));
    fitPopoverToRows();
}

void PEPAndConnectionStateInfoAndSetViewController::fitPopoverToRows() {
    // A popover of a fixed height hid the forwarding and connection rows
    // below its fold, where nobody looks for them: it grows to its rows,
    // within the screen it opens on.
    auto* presentation = uikit::Presentation::of(this);
    if (!presentation || presentation->style() != uikit::Presentation::Style::popover) return;
    // Rows just replaced measure nothing until they are laid out; the
    // height stays until they do.
    const QSize rows = rowsSizeHint();
    if (rows.isEmpty()) return;
    // Brings the child geometry up to date first; otherwise the difference below would be taken
    // from an old table height.
    if (presentation->layout()) presentation->layout()->activate();
    // The part of the popover's height that is not table, such as bars and margins. It is added to
    // the height of the rows and never counts as negative.
    const int chrome = std::max(0, presentation->height() - tableView()->height());
    const QScreen* shownOn = presentation->QWidget::screen();
    const int room = shownOn ? shownOn->availableGeometry().height() - kPopoverScreenMargin : rows.height() + chrome;
    // With 50 of surroundings and a screen height of 800, the room is 760: rows of 700 give 750,
    // rows of 900 are held at 760 and rows of 200 are raised to 400. The minimum is applied last,
    // so it wins even on a screen with less room than that.
    const int height = std::max(kMinimumPopoverHeight, std::min(rows.height() + chrome, room));
    if (height != presentation->height()) presentation->resize(presentation->width(), height);
}

// Lets the current handler or publisher call finish before the rows are replaced. Calls are not
// merged: each one queues its own rebuild, 100 ms later.
void PEPAndConnectionStateInfoAndSetViewController::reloadTableSoon() {
    platform::MainQueue::asyncAfter(kRebuildDelay, whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen) { screen.reloadTable(); }));
}

QVSimpleTableViewSection::Ptr PEPAndConnectionStateInfoAndSetViewController::pepStateSection() {
    auto& links = SettingsLinks::current();
    // Without a presence source, a default-made state stands in, so the rows can still be built.
    const PEPState own = links.ownPepState ? links.ownPepState().value() : PEPState{};
    RowList rows;
    for (int state = 1; state <= 3; ++state) stateRows(state, own, rows);
    if (links.defaults().enableFixedStatusFeature.wrappedValue()) rows.push_back(statusFixedRow());
    return QVSimpleTableViewSection::make()->withTitle(L10n::meinStatus())->withRows([&] { return rows; });
}

// Appends one presence row and, if that presence is the opened one, its text rows below it. The
// order is fixed: default text, proposals, free-text field. designatedState holds a single number,
// so at most one presence is open at a time.
void PEPAndConnectionStateInfoAndSetViewController::stateRows(int state, const PEPState& own, RowList& rows) {
    const bool fixed = SettingsLinks::current().defaults().statusIsFixed();
    // An opened row loses its check mark and detail text, because the rows below it show which
    // text is in use.
    const bool opened = designatedState == state;
    const bool isOwn = own.globalPEPState() == state;
    const auto title = dazererkit::globalPEPStateTitle(state);
    const QColor color = presenceColor(state);
    auto row = QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::checkmark)
                   ->withTintColor(color)
                   ->withTitleColor(color)
                   ->withDetailTextColor(color)
                   ->withBackgroundColor(fixed ? QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f) : cellBackground())
                   ->isOn(isOwn && !opened)
                   ->withDetailText(isOwn && !opened && own.messageOrNil()
                                        ? std::optional<std::string>(shownText(*own.messageOrNil()))
                                        : std::nullopt)
                   ->onSelect(whileWidgetLives(this, [state](PEPAndConnectionStateInfoAndSetViewController& screen, QWidget*) {
                       // Checked at the tap and not taken from the value above, since the status
                       // can become fixed after the row was built.
                       if (SettingsLinks::current().defaults().statusIsFixed()) return;
                       screen.designatedState = state;
                       screen.reloadTableSoon();
                   }));
    rows.push_back(row);
    if (!opened) return;

    // Captures the number by value, as the handlers that use it run long after this method has
    // returned.
    auto stateWith = [state](std::optional<std::string> text) { return PEPState::fromGlobal(state, std::move(text)); };
    std::vector<std::string> proposals;
    if (auto manager = SettingsLinks::current().settingsManager ? SettingsLinks::current().settingsManager() : nullptr)
        for (const auto& text : manager->currentPepDefaultMessages())
            if (!text.empty()) proposals.push_back(text);
    // The own text is offered under whichever presence is opened. With presence 1 and "Lunch" as
    // own text, opening presence 2 lists "Lunch" too, but without a check mark because isOwn is
    // false there. The comparison uses full texts, so an own text that equals a proposal is not
    // listed twice.
    const auto ownText = own.messageOrNil();
    if (ownText && std::find(proposals.begin(), proposals.end(), *ownText) == proposals.end())
        proposals.push_back(*ownText);

    rows.push_back(QVSimpleTableViewRow::make("      " + title, QVSimpleTableViewRowType::checkmark)
                       ->withTintColor(color)
                       ->withTitleColor(color)
                       ->withDetailTextColor(color)
                       ->isOn(isOwn && own.message() == title)
                       ->onSelect(whileWidgetLives(this, [stateWith](PEPAndConnectionStateInfoAndSetViewController& screen, QWidget*) {
                           screen.updatePEPState(stateWith(std::nullopt));
                       })));
    // The row shows the clipped text, while the handler keeps and publishes the whole proposal.
    for (const auto& proposal : proposals)
        rows.push_back(QVSimpleTableViewRow::make("      " + shownText(proposal), QVSimpleTableViewRowType::checkmark)
                           ->withTintColor(color)
                           ->withTitleColor(color)
                           ->withDetailTextColor(color)
                           ->isOn(isOwn && ownText == proposal)
                           ->onSelect(whileWidgetLives(this, [stateWith, proposal](PEPAndConnectionStateInfoAndSetViewController& screen, QWidget*) {
                               screen.updatePEPState(stateWith(proposal));
                           })));
    rows.push_back(QVSimpleTableViewRow::make("    ", QVSimpleTableViewRowType::textView)
                       ->withTitleColor(color)
                       ->withDetailTextColor(color)
                       ->withTextfieldTextAlignment(TextAlignment::left)
                       ->withHint(L10n::statusOwnTextHint())
                       ->withReturnKeyType(ReturnKeyType::done)
                       ->withReturnKeyBlock(whileWidgetLives(this, [stateWith](PEPAndConnectionStateInfoAndSetViewController& screen, const std::string& text) {
                           screen.updatePEPState(stateWith(text));
                       })));
}

// The common end of the default, proposal and free-text rows. Those rows do not test for a fixed
// status themselves, so the test here stops a choice made after the status was fixed.
void PEPAndConnectionStateInfoAndSetViewController::updatePEPState(const PEPState& state) {
    auto& links = SettingsLinks::current();
    if (links.defaults().statusIsFixed()) return;
    if (state.kind == PEPState::Kind::unknown) {
        ownStatusLog().error("Trying to set own state to unknown. not allowed");
    } else if (!links.updateOwnPEPStatus || !links.updateOwnPEPStatus(state)) {
        // Closing as if it worked would leave the old status on the server
        // without a word.
        ownStatusLog().warning("Own status not set: the chat is not connected");
        // Returning here keeps the screen and the opened presence as they are, so the user can
        // choose again.
        showAlertOnMain(alertHost(), L10n::error(), L10n::ownStatusNotSet());
        return;
    }
    // Cleared before closing, so that a later rebuild does not show the texts of this presence
    // opened again.
    designatedState.reset();
    dismissVC();
}

// The tap asks the settings manager to store the opposite of the current value. The row does not
// change itself: the statusFixed subscription rebuilds the table once the stored value differs.
QVSimpleTableViewRow::Ptr PEPAndConnectionStateInfoAndSetViewController::statusFixedRow() {
    auto showFailure = whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen) {
        showAlertOnMain(screen.alertHost(), L10n::error(), L10n::serverSettingSaveFailed());
    });
    auto& store = SettingsLinks::current().defaults();
    return QVSimpleTableViewRow::make(L10n::statusFixed(), QVSimpleTableViewRowType::checkmark)
        ->isOn(store.statusFixed.wrappedValue())
        ->withActiveIcon(framework::Asset::vlLock44h.image().scaled(25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation))
        ->withInactiveIcon(framework::Asset::vlCheckmarkEmpty25h.image())
        ->withImageRenderMode(ImageRenderingMode::alwaysTemplate)
        ->onSelect([showFailure](QWidget*) {
            auto& links = SettingsLinks::current();
            auto manager = links.settingsManager ? links.settingsManager() : nullptr;
            if (!manager) return;
            manager->updateStatusFixed(!links.defaults().statusFixed.wrappedValue(),
                                       [showFailure](framework::ServerSettingsManager::WriteResult result) {
                                           // Other clients are told only after the write has
                                           // succeeded. If that command fails, the setting is
                                           // saved all the same, so the error is logged and no
                                           // alert appears.
                                           if (result) {
                                               ownStatusLog().info("Sending sync command: .statusFixedChanged");
                                               auto& send = SettingsLinks::current().sendStatusFixedChanged;
                                               if (auto error = send ? send() : std::nullopt) {
                                                   ownStatusLog().error("error sending statusFixedChanged command: " +
                                                                        *error);
                                               }
                                               return;
                                           }
                                           ownStatusLog().error("Fixed status not saved at the PBX: " +
                                                                result.error().localizedDescription());
                                           // The alert needs the main thread, which the write's
                                           // completion does not promise, so it is queued there.
                                           platform::MainQueue::async(showFailure);
                                       });
        });
}

// The value is read once and used for the title, the icon and the tap alike. A tap therefore asks
// for the opposite of what the row shows, even if the setting has changed in the meantime.
QVSimpleTableViewSection::Ptr PEPAndConnectionStateInfoAndSetViewController::dndSection() {
    auto& links = SettingsLinks::current();
    const bool dnd = links.defaults().dndMode.wrappedValue();
    auto reload = whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen) { screen.reloadTable(); });
    return QVSimpleTableViewSection::make()
        ->withTitle(L10n::dndMode())
        ->withFooter(links.ipTelephonyActive && links.ipTelephonyActive() ? L10n::dndModeExplanation()
                                                                          : L10n::dndModeExplanationSipOff())
        ->withRows([&] {
            return RowList{QVSimpleTableViewRow::make(dnd ? L10n::dndModeActive() : L10n::dndModeInactive(),
                                                      QVSimpleTableViewRowType::checkmark)
                               ->isOn(dnd)
                               ->withActiveIcon(framework::Asset::tabbarDndOn25h.image())
                               ->withInactiveIcon(framework::Asset::tabbarDndOff25h.image())
                               ->onSelect([reload, dnd](QWidget*) {
                                   auto& setDND = SettingsLinks::current().setDND;
                                   if (!setDND) return;
                                   // No subscription covers this setting, so the completion
                                   // triggers the rebuild. It goes through the main queue because
                                   // it changes widgets.
                                   setDND(!dnd, [reload] { platform::MainQueue::async(reload); });
                               })};
        });
}

// The row itself pushes the forwarding screen onto the navigation stack that holds this one;
// outside such a stack a tap does nothing.
QVSimpleTableViewSection::Ptr PEPAndConnectionStateInfoAndSetViewController::redirectionSection() {
    return QVSimpleTableViewSection::make()->withTitle(L10n::settingsRedirection())->withRows([&] {
        return RowList{QVSimpleTableViewRow::make(L10n::redirectConfigure(), QVSimpleTableViewRowType::detail)
                           ->onSelect(whileWidgetLives(this, [](PEPAndConnectionStateInfoAndSetViewController& screen, QWidget*) {
                               if (auto* stack = uikit::NavigationStack::of(&screen))
                                   stack->push(new RedirectionConfigurationTableViewController);
                           }))};
    });
}

QVSimpleTableViewSection::Ptr PEPAndConnectionStateInfoAndSetViewController::connectionStateSection() {
    auto& links = SettingsLinks::current();
    auto& store = links.defaults();
    const bool extended = store.alwaysShowExtendedConnectionState.wrappedValue();
    const bool srtpError = store.srtpErrorMode.wrappedValue();
    // These stay empty if there is no error store. Empty differs from ok, so the rows appear and
    // read as unknown.
    std::optional<AppErrorState> global, sip, rpc, xmpp;
    if (links.errorStates) {
        auto& errors = links.errorStates();
        global = errors.myGlobalState();
        sip = stateOf(errors, AppErrorStateStore::Key::sip);
        rpc = stateOf(errors, AppErrorStateStore::Key::rpc);
        xmpp = stateOf(errors, AppErrorStateStore::Key::xmpp);
    }
    RowList rows;
    // These rows only inform, so they do not react to taps.
    auto row = [](const std::string& title, const std::string& detail) {
        return QVSimpleTableViewRow::make(title, detail, QVSimpleTableViewRowType::detail)
            ->withUserInteractionEnabled(false);
    };
    // A healthy SIP connection is hidden unless the extended view is on or an SRTP error is
    // flagged. A missing state also compares as not ok and shows the row.
    if (sip != AppErrorState::ok || extended || srtpError) {
        std::string detail;
        // The first match decides. An SRTP error hides everything else; status 200 without a
        // registration reads as not logged in; status 200 with one shows its text alone. Any other
        // status gets its number in front, so 403 with "Forbidden" reads "403 Forbidden". Without
        // an account the stored state is shown.
        if (srtpError) detail = L10n::error();
        else if (account && account->status == 200 && !account->hasRegistration) detail = L10n::notLoggedIn();
        else if (account && account->status == 200) detail = account->statusText;
        else if (account) detail = std::to_string(account->status) + " " + account->statusText;
        else detail = stateText(sip);
        rows.push_back(row(L10n::sipState(), detail));
    }
    // With the extended view off, an ok connection gets no row. If REST is ok and the chat state
    // is missing, just the chat row appears, reading unknown.
    auto optionalRow = [&](const std::string& title, std::optional<AppErrorState> state) {
        if (state == AppErrorState::ok) {
            if (extended) rows.push_back(row(title, L10n::ok()));
        } else {
            rows.push_back(row(title, stateText(state)));
        }
    };
    optionalRow(L10n::restStatus(), rpc);
    if (!store.isChatDisabled()) optionalRow(L10n::xmppStatus(), xmpp);
    auto section = QVSimpleTableViewSection::make()
                       ->withTitle(L10n::verbindungsstatus() + ": " + stateText(global))
                       ->withRows([&] { return rows; });
    if (srtpError) section->withFooter(L10n::onError170488());
    return section;
}

// Picks the storage failures that a reset can address and offers it for them. A chat with no
// stored state is treated like a failed one and goes on to the error lookup.
void PEPAndConnectionStateInfoAndSetViewController::checkChatError(bool userInitiated) {
    auto& links = SettingsLinks::current();
    if (!links.errorStates) return;
    auto& errors = links.errorStates();
    if (stateOf(errors, AppErrorStateStore::Key::xmpp) == AppErrorState::ok) return;
    // Stays empty for missing user data or a missing key, and also when no last error is recorded;
    // no alert is shown then.
    std::optional<int> code;
    if (const auto last = errors.lastXMPPError()) {
        using E = AppErrorStateStore::XMPPError;
        switch (*last) {
            case E::appRepositoryOpenError: code = -1; break;
            case E::missingDBKeyExistingRepositoryies: code = -2; break;
            case E::imStartUPDBError: code = -3; break;
            case E::missingUserData:
            case E::missingDBKey: break;
        }
    }
    if (code) {
        // Queued because this also runs from viewWillAppear: the alert opens after that call has
        // returned, and not at all if the screen is gone by then.
        platform::MainQueue::async(whileWidgetLives(this, [code](PEPAndConnectionStateInfoAndSetViewController& screen) { screen.showResetAlert(*code); }));
    }
    // An appearance passes false and so does not start a reconnect.
    if (userInitiated && links.reconnectChat) platform::GlobalQueue::async(links.reconnectChat);
}

// The code appears in the title, for example -2 for a missing key with existing repositories. The
// reset action uses nothing of the screen, so it still works after the popover has closed.
void PEPAndConnectionStateInfoAndSetViewController::showResetAlert(int code) {
    AlertModel alert;
    alert.title = L10n::messageErrorForReset(code);
    alert.actions.push_back(AlertAction{L10n::reset(), AlertAction::Style::destructive, [](const AlertAction&) {
                                            // Looked up when the user confirms, then run on the
                                            // global queue so that the main thread is not held up
                                            // by the reset.
                                            auto reset = SettingsLinks::current().resetChatDatabases;
                                            if (reset) platform::GlobalQueue::async(reset);
                                        }});
    alert.actions.push_back(AlertAction{L10n::cancel(), AlertAction::Style::defaultStyle, nullptr});
    presentAlert(alertHost(), alert, "resetAlert");
}

}  // namespace app
