/*
 * Builds the developers' settings table and carries out its actions. sipSectionDEV turns the
 * stored defaults, the account and the push token into sections of rows, and rebuild hands them to
 * the base table, again after changes that alter what a row shows. Resets, the test crash, the
 * clipboard copy and the end of the program go through the functions in SettingsDebugLinks, which
 * production() fills. A reset leaves the main thread for the global queue, logs off or deletes
 * there, and then posts the termination back to the main queue.
 */
#include "app/ViewController/Settings/View/SettingsDebugViewController.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QToolButton>
#include <QUuid>
#include <chrono>
#include <random>
#include <thread>

#include "QVRSimpleUI/SettingRows.h"
#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/GenericItemSelector.h"
#include "VIDodidOvar/FileLocations.h"
#include "app/Service/CrashReporting/CrashReportingClient.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "app/ViewController/BarButton.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewController/Settings/View/SettingsSelectItems.h"
#include "framework/Contacts/AdressBookConnector.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/push/SIPPushManager.h"
#include "platform/DispatchQueue.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/CardPagePresenter.h"
#include "uikit/NavigationStack.h"
#include "uikit/QuitApplication.h"

namespace app {

using framework::L10n;
using namespace qvrsimpleui;

namespace {

// Names the user whose chat databases the resets work on. Without stored user data the result is
// nullopt, which the callers pass on to ChatDatabasePaths as it is.
std::optional<std::string> imUser() {
    auto data = framework::QZKeychain::shared().imUserData();
    return data ? std::optional<std::string>(data->username) : std::nullopt;
}

// A reset deletes chat databases, then the program ends. Nothing may hold
// one open while it is deleted, nor open it again before the end: no chat
// start begins any more (a retry or a reconnect would otherwise start the
// chat on its way), and a start still running is waited for (up to 30 s)
// before the log-off. With removeDevice the log-off also removes the
// device at the chat server and the chat library's database at `store`.
bool logOffForReset(const char* reset, const std::string& store, bool removeDevice) {
    auto& engine = VelistoMessageHandler::shared()->engine();
    // Refusing comes before the wait. The other way round, a start that begins just after the wait
    // has ended could open a database the caller is about to delete.
    engine.refuseStarts();
    // The wait is counted in rounds, not by a clock: up to 300 rounds with a sleep of 100 ms make
    // the 30 s. The sleep blocks the calling thread, so this belongs off the main thread.
    auto loggedOff = logOffFromChatAfterStart(engine, store, removeDevice, 300,
                                              [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    if (!loggedOff)
        qvlogging::LoggerProvider::shared()->error(std::string(reset) + ": the chat did not log off (" +
                                                   loggedOff.error().description() + "); its databases are kept");
    return static_cast<bool>(loggedOff);
}

// Posts the end to the main queue, whatever thread it is called on. The link is read when the
// posted block runs, so a replacement made in between is the one called; an empty link leaves the
// program running.
void terminateOnMain() {
    platform::MainQueue::async([] {
        if (auto& terminate = SettingsDebugLinks::current().terminate) terminate();
    });
}

// The work first, off the main thread; the program ends once it is done.
void runThenTerminate(const std::function<void()>& work) {
    // The work is captured by value, so the block runs its own copy of the link, taken when the
    // row was chosen.
    platform::GlobalQueue::async([work] {
        // Empty work still ends the program. So does work that returned early because the log-off
        // failed, since nothing is reported back to this point.
        if (work) work();
        terminateOnMain();
    });
}

// Qt would put braces around the UUID; without them the 36 characters can stand in a folder name
// as well as in a contact's name.
std::string newUUIDText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Test data for the contact search: names nobody has, one home number each.
void generateRandomContacts() {
    // Seeded anew on each run, so repeated runs add further contacts rather than the same ones
    // again.
    std::random_device seed;
    std::mt19937 random(seed());
    // Without arguments the distribution covers the full 32-bit range, 0 to 4294967295, so a
    // number has one to ten digits and need not be one that can be dialled.
    std::uniform_int_distribution<std::uint32_t> number;
    const auto book = framework::AddressBook::current();
    for (int i = 0; i < SettingsDebugViewController::kGeneratedContacts; ++i) {
        framework::AddressBookRecord contact;
        contact.identifier = newUUIDText();
        contact.name.familyName = newUUIDText();
        contact.name.givenName = newUUIDText();
        contact.phoneNumbers.push_back({std::to_string(number(random)), "home"});
        // A failed save is logged and the loop goes on, so one run can add fewer than
        // kGeneratedContacts contacts.
        if (auto saved = book->save(contact); !saved)
            qvlogging::LoggerProvider::shared()->error("Error " + saved.error().message);
    }
}

// A snapshot of the group container in the documents folder, for looking at
// it from outside; then the container's "(" entries go.
void copyGroupFolder() {
    auto& links = SettingsDebugLinks::current();
    const auto group = links.appGroupContainer ? links.appGroupContainer() : std::nullopt;
    // Without a container, or without a documents link to copy to, nothing is copied and nothing
    // is removed.
    if (!group || !links.documentsFolder) return;
    (void)vidodidovar::copyContentOfFolder(*group, links.documentsFolder(), "group_temp_" + newUUIDText());
    std::error_code ec;
    // The matches are gathered first and removed afterwards, because it is unspecified whether a
    // directory_iterator still sees entries that are removed while it runs.
    std::vector<std::filesystem::path> doomed;
    // increment(ec) takes the place of ++it, which would throw on a read error; with ec set the
    // loop ends, and the entries found so far are still removed. The scan does not descend into
    // subfolders.
    for (std::filesystem::directory_iterator it(*group, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("(")) doomed.push_back(it->path());
    // remove_all takes folders with their contents as well as single files, and reports through ec
    // instead of throwing.
    for (const auto& entry : doomed) std::filesystem::remove_all(entry, ec);
}

}  // namespace

// Stores functions and calls none of them: the services are looked up when a link is run, so
// making the links touches neither keychain nor chat.
SettingsDebugLinks SettingsDebugLinks::production() {
    SettingsDebugLinks links;
    links.pushToken = [] { return sip::SIPPushManager::shared()->voipPushToken(); };
    links.copyText = [](const std::optional<std::string>& text) {
        QApplication::clipboard()->setText(QString::fromStdString(text.value_or("")));
    };
    links.resetLocalChat = [] {
        // The chat library's database goes with the log-off (and the device
        // at the chat server); the messages stay.
        if (VelistoMessageHandler::sharedExists())
            logOffForReset("Reset Local Chat", framework::ChatDatabasePaths::chatLibDBPath(imUser()), true);
    };
    links.resetLocalChatAndDB = [] {
        // A failed log-off ends the reset here. Without a chat handler there is nothing to log
        // off, and the deletion goes ahead.
        if (VelistoMessageHandler::sharedExists() && !logOffForReset("Reset Local Chat and DB", "", false)) return;
        // The message store is a second holder of database files besides the chat engine, so it is
        // closed before they are removed. With no service manager, or no chat service in it, there
        // is none to close.
        if (QVServiceManager::sharedInstanceExists())
            if (auto store = QVServiceManager::sharedInstance()->environment().chatService) store->closeStore();
        framework::ChatDatabasePaths::removeDazErerDBs(imUser(), true, true);
    };
    // The keychain's result is discarded, so the program ends afterwards whether or not the key
    // could be cleared.
    links.removeDBKeys = [] { (void)framework::QZKeychain::shared().setImDataBaseKey(std::nullopt); };
    links.logContactCluster = [] { framework::ContactMappingService::shared().createContactCluster(); };
    links.testCrash = [] {
        // startedInstance() is null when crash reporting has not been started; the row then does
        // nothing.
        if (auto* client = CrashReportingClient::startedInstance()) client->generateTestCrash();
    };
    links.appGroupContainer = [] {
        return vidodidovar::appGroupFolder(framework::Davirazizu::config().getAppGroup());
    };
    links.documentsFolder = [] { return vidodidovar::documentsDirectoryURL(); };
    links.terminate = [] { uikit::quitApplication(); };
    return links;
}

SettingsDebugLinks& SettingsDebugLinks::current() {
    // Made on first use and kept until the program ends. Callers get a reference, so replaced
    // members take effect for later calls. No lock guards them, so replace them before any work on
    // another queue reads them.
    static SettingsDebugLinks links = production();
    return links;
}

SettingsDebugViewController::SettingsDebugViewController(QWidget* parent) : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsDebugViewController"));
}

QSize SettingsDebugViewController::sizeHint() const {
    const QSize rows = rowsSizeHint();
    // While there are no rows to measure, the base class's size stands in.
    if (!rows.isValid()) return QVSimpleTableViewController::sizeHint();
    // Rows of 300 x 900 give 460 x 700, and rows of 520 x 120 give 520 x 200: the width has just a
    // lower bound, the height has both.
    return {std::max(kMinimumWidth, rows.width()), std::clamp(rows.height(), 200, kMaximumHeight)};
}

void SettingsDebugViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    rebuild();
    auto* stack = uikit::NavigationStack::of(this);
    // A count of 1 means there is no page below to go back to, so this one needs its own Done
    // button. Further up a stack, or without one, no button is added.
    if (stack && stack->count() == 1) {
        auto* done = makeBarButton(L10n::done(), "done", this);
        connect(done, &QToolButton::clicked, this, [this] {
            if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
            else uikit::CardPagePresenter::dismissSheetOf(this);  // opened from the walkthrough
        });
        navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{done};
        // The line above merely assigns a field; this call announces the change so that the bar
        // can take up the button.
        uikit::navigationItemDidChange(this);
    }
}

// All sections are made afresh from the stored values instead of patching single rows, so a value
// changed elsewhere shows after the next rebuild too.
void SettingsDebugViewController::rebuild() { setSimpleSections(sipSectionDEV()); }

QVSimpleTableViewRow::Ptr SettingsDebugViewController::themeRow() {
    // Offers all themes the manager knows, whereas the general page asks for those that go with
    // the stored theme info.
    auto& manager = framework::ThemeManager::shared();
    std::vector<SelectableTheme> items;
    for (const auto& theme : manager.allThemes()) items.push_back({theme});
    auto selector = GenericItemSelector<SelectableTheme>::make(
        items, SelectableTheme{manager.current()}, "Theme", "Theme", false, true, [](const SelectableTheme& chosen) {
            auto theme = chosen.theme;
            // The theme is copied and selected from a block on the main queue, which lets the
            // picker's callback return before the change of theme reaches the widgets.
            platform::MainQueue::async([theme] { framework::ThemeManager::shared().select(theme); });
        });
    return QVSimpleTableViewRow::make()->withSelector(selector);
}

// Account, token and row texts are read while the rows are built and stay as they were. A row
// whose text depends on a setting therefore has to ask for a rebuild when it changes that setting.
SectionList SettingsDebugViewController::sipSectionDEV() {
    auto& links = SettingsLinks::current();
    auto& store = links.defaults();
    const auto account = links.accountForRegister ? links.accountForRegister() : std::nullopt;
    // The settings below change even when the page went meanwhile; only the
    // redraw needs the page.
    auto rebuildPage = whileWidgetLives(this, [](SettingsDebugViewController& page) { page.rebuild(); });
    auto rebuildLater = [rebuildPage] {
        // Puts the redraw on the main queue, outside the row's own callback, and so on the main
        // thread even if a server write completes on another one.
        platform::MainQueue::async(rebuildPage);
    };
    auto switchRow = [](const std::string& title, framework::CodableDefault<bool>& setting) {
        return QVSimpleSwitchRow::make(title, setting)->simpleRow();
    };
    // A switch that ends the program after storing its value. The setting is captured by
    // reference, so the defaults object must outlive the row.
    auto exitingSwitch = [](const std::string& title, framework::CodableDefault<bool>& setting) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::switch_)
            ->isOn(setting.wrappedValue())
            ->onChangeBoolValue([&setting](bool on) {
                // Stored before the timer starts, so the exit finds the new value in place.
                // Switching back within the 2.5 s stores the old value again but does not call the
                // exit off, nor does closing the page.
                setting.setWrappedValue(on);
                platform::MainQueue::asyncAfter(kExitDelay, [] {
                    if (auto& terminate = SettingsDebugLinks::current().terminate) terminate();
                });
            });
    };
    // A switch whose value goes through ServerSettingsManager instead of straight into the
    // defaults. The member function pointer names the manager's update method for the setting, so
    // one helper serves several rows.
    auto serverSwitch = [rebuildLater](const std::string& title, bool on,
                                       void (framework::ServerSettingsManager::*update)(
                                           bool, framework::ServerSettingsManager::WriteCompletion)) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::switch_)
            ->isOn(on)
            ->onChangeBoolValue([rebuildLater, update](bool value) {
                auto& settingsManager = SettingsLinks::current().settingsManager;
                auto manager = settingsManager ? settingsManager() : nullptr;
                // Without a manager the switch has moved but nothing was written; the rebuild
                // brings it back to the stored value.
                if (!manager) return rebuildLater();
                ((*manager).*update)(value, [rebuildLater](framework::ServerSettingsManager::WriteResult) {
                    // The write's result is not looked at: the rebuild reads the setting again, so
                    // the switch shows what is stored, whatever the outcome.
                    rebuildLater();
                });
            });
    };
    // A row that runs a function when chosen. The widget the table passes is dropped, as none of
    // these actions needs the page.
    auto action = [](const std::string& title, std::function<void()> run) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::detail)->onSelect([run](QWidget*) { run(); });
    };

    SectionList sections;
    sections.push_back(QVSimpleTableViewSection::make()->withTitle("Info")->withRows([&] {
        // Read once for both the text and the copy, so the clipboard gets the token the row shows,
        // even if a newer one has come in since.
        const auto token = SettingsDebugLinks::current().pushToken ? SettingsDebugLinks::current().pushToken()
                                                                    : std::nullopt;
        return RowList{
            QVSimpleTableViewRow::make(L10n::loginServer(), account ? account->serverURL : "", QVSimpleTableViewRowType::detail),
            QVSimpleTableViewRow::make(L10n::username(), account ? account->username : "", QVSimpleTableViewRowType::detail),
            QVSimpleTableViewRow::make(L10n::pushToken(), token.value_or(""), QVSimpleTableViewRowType::detail)
                ->onSelect([token](QWidget*) {
                    if (auto& copy = SettingsDebugLinks::current().copyText) copy(token);
                })};
    }));
    sections.push_back(QVSimpleTableViewSection::make()->withTitle("Experimental features")->withRows([&] {
        // No "Handle Type" row: the setting names the kind of handle reported
        // to the system's call service, which this desktop does not have; its
        // stand-in takes every call's handle as it comes, so the choice would
        // change nothing.
        return RowList{exitingSwitch("Show Phone State in Timeline", store.exp_alwaysShowPhoneState),
                       exitingSwitch("Show Chat State In Avatar", store.showChatSateInAvatar),
                       serverSwitch("Show In Progress", store.exp_showInProgressIndicator.wrappedValue(),
                                    &framework::ServerSettingsManager::updateExp_showInProgressIndicator),
                       switchRow(L10n::chatAttachments(), store.chatAttchmentsEnabled),
                       switchRow("Extended Image Mapping", store.extendedImageMapping),
                       switchRow(L10n::statusFixed(), store.enableFixedStatusFeature),
                       switchRow(L10n::kurzwahlSettingAlwaysDialNow(), store.alwaysCallDirect)};
    }));
    sections.push_back(QVSimpleTableViewSection::make()->withTitle("Local Overrides")->withRows([&] {
        // One optional holds three states: true disables the chat, false enables it, absent leaves
        // it to the server. The setting says disable while the row says enabled, so true reads
        // "off". Without an override isChatDisabled() supplies the word, as in "Server(on)".
        const auto override = store.exp_DisableChat.wrappedValue();
        const std::string chat = override ? (*override ? "off" : "on")
                                          : std::string("Server(") + (store.isChatDisabled() ? "off" : "on") + ")";
        return RowList{serverSwitch("ExtensionDecryption", store.decryptMessagesIniOSExtension.wrappedValue(),
                                    &framework::ServerSettingsManager::updateDecryptMessagesIniOSExtension),
                       QVSimpleTableViewRow::make("Chat Enabled", chat, QVSimpleTableViewRowType::detail)
                           ->onSelect([rebuildPage](QWidget*) mutable {
                               auto& setting = SettingsLinks::current().defaults().exp_DisableChat;
                               // Starting at "Server(on)", three taps show "off", "on" and
                               // "Server(on)" again, stored as true, false and absent.
                               const auto now = setting.wrappedValue();
                               // absent -> off -> on -> absent
                               setting.setWrappedValue(!now ? std::optional<bool>(true)
                                                       : *now ? std::optional<bool>(false)
                                                              : std::nullopt);
                               rebuildPage();
                           }),
                       QVSimpleSelectRow<vidodidovar::HTTPMode>::make(
                           "Http Mode", SelectItemTraits<vidodidovar::HTTPMode>::allCases(), store.httpMode)
                           ->simpleRow(),
                       QVSimpleSelectRow<framework::AvatarStyle>::make(store.avatarStyle)
                           ->withCustomSetter([](const framework::AvatarStyle& style) {
                               auto& setting = SettingsLinks::current().defaults().avatarStyle;
                               // Choosing the style already in use writes nothing.
                               if (setting.wrappedValue() != style) setting.setWrappedValue(style);
                           })
                           ->simpleRow(),
                       switchRow(L10n::menuCallCenter(), store.callCenterAvailable),
                       // No application-icon row: the general page shows none on this desktop.
                       themeRow()};
    }));
    sections.push_back(QVSimpleTableViewSection::make()->withTitle("Edge Case Handling")->withRows([&] {
        // The resets and "exit 0" end in the terminate link; despite its title, "exit 0" does not
        // call the C function exit. The crash row just runs its link.
        return RowList{action(L10n::crash(),
                              [] {
                                  if (auto& crash = SettingsDebugLinks::current().testCrash) crash();
                              }),
                       action("exit 0", [] { terminateOnMain(); }),
                       action("Reset Local Chat.", [] { runThenTerminate(SettingsDebugLinks::current().resetLocalChat); }),
                       action("Reset Local Chat and DB",
                              [] { runThenTerminate(SettingsDebugLinks::current().resetLocalChatAndDB); }),
                       action("Remove DB Keys", [] { runThenTerminate(SettingsDebugLinks::current().removeDBKeys); }),
                       switchRow(kReportingSwitchTitle, store.exp_DisableAppcenter),
                       switchRow("Manuelle Accountwahl", store.disableAutomaticSIPAccountSelect)};
    }));
    sections.push_back(QVSimpleTableViewSection::make()->withTitle("Debug support")->withRows([&] {
        // Generating contacts and copying the group folder run directly in the row's callback, so
        // the page does not react until they are done.
        return RowList{switchRow(L10n::showContactType(), store.showContactType),
                       switchRow("Immer Ganzen Status zeigen.", store.alwaysShowExtendedConnectionState),
                       switchRow("Ausgehender Ruf Status", store.exp_ShowCallProgress),
                       QVSimpleTableViewRow::make("Reset Release Notes " +
                                                      std::to_string(store.releaseNotesShownMacBuildNumber.wrappedValue()),
                                                  QVSimpleTableViewRowType::default_)
                           ->onSelect([rebuildPage](QWidget*) mutable {
                               // The row's title carries the stored number, so it takes the
                               // rebuild to show 0.
                               SettingsLinks::current().defaults().releaseNotesShownMacBuildNumber.setWrappedValue(0);
                               rebuildPage();
                           }),
                       QVSimpleSwitchRow::make(store.showSeperateCalWindowMac)->simpleRow(),
                       QVSimpleSwitchRow::make(store.macAlwaysShowCallView)->simpleRow(),
                       action("Log Contact Cluster",
                              [] {
                                  platform::DispatchQueue("l").async([] {
                                      // The link is looked up on this queue, not on the main
                                      // thread.
                                      if (auto& log = SettingsDebugLinks::current().logContactCluster) log();
                                  });
                              }),
                       QVSimpleTableViewRow::make("Generate 100 Random Contacts", QVSimpleTableViewRowType::default_)
                           ->onSelect([](QWidget*) { generateRandomContacts(); }),
                       action("Copy GroupFolder", [] { copyGroupFolder(); })};
    }));
    return sections;
}

}  // namespace app
