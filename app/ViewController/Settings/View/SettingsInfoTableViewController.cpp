/*
 * Builds the information page as a list of sections and replaces the whole list when the state
 * behind it changes. Rows read their values while they are being built; a finished tap pattern,
 * the appended-log switch and the notification answer each change a member or a stored setting
 * first and then call reloadSections(). Logger, chat library, SIP stack and permission queries are
 * reached through the replaceable functions of InfoPageLinks, stored settings through
 * SettingsLinks. Slow work goes to a background queue, and whatever touches the page comes back
 * over the main queue, bound to the page's lifetime.
 */
#include "app/ViewController/Settings/View/SettingsInfoTableViewController.h"

#include "DazErerKit/DazErerLogger.h"
#include "QVLogging/LogConfiguration.h"
#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/SettingRows.h"
#include "app/Service/LogSendHelper.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Settings/View/ImpressumViewController.h"
#include "app/ViewController/Settings/View/LicenceViewController.h"
#include "app/ViewController/Settings/View/LogSendenRow.h"
#include "app/ViewController/Settings/View/LogViewer/LogFileGroupsView.h"
#include "app/ViewController/Settings/View/SettingsDebugViewController.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Contacts/AdressBookConnector.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/SIPRuntimeManager.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/UserNotificationCenter.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace qvrsimpleui {

template <>
struct SelectItemTraits<qvlogging::VerbosityLevel> : SelectItemTraitsBase {
    static std::string title(qvlogging::VerbosityLevel v) { return std::string(qvlogging::localizedDescription(v)); }
    // The displayed text doubles as the identifier, so the levels are told apart by their
    // descriptions and no two offered levels may share one.
    static std::string identifier(qvlogging::VerbosityLevel v) { return std::string(qvlogging::localizedDescription(v)); }
};

template <>
struct SelectItemTraits<framework::CrashSendSetting> : SelectItemTraitsBase {
    // The logging section offers three of the four settings. A stored undecided is not among them,
    // so it leaves the switch through break and gets the "unknown" title, as would a value outside
    // the enumeration.
    static std::string title(framework::CrashSendSetting v) {
        using framework::L10n;
        switch (v) {
            case framework::CrashSendSetting::autoSend: return L10n::sendAutomaticly();
            case framework::CrashSendSetting::alwaysAsk: return L10n::alwaysAsk();
            case framework::CrashSendSetting::disabled: return L10n::nichtSenden();
            case framework::CrashSendSetting::undecided: break;
        }
        return L10n::unknown();
    }
    static std::string identifier(framework::CrashSendSetting v) { return std::string(framework::rawValue(v)); }
};

}  // namespace qvrsimpleui

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

// The one set of links is made on the first call and handed out by reference, so a replaced member
// is seen by every later call. Code that copied a function earlier, such as a pending verbosity
// change, keeps the one it copied.
InfoPageLinks& InfoPageLinks::current() {
    static InfoPageLinks links = production();
    return links;
}

InfoPageLinks InfoPageLinks::production() {
    InfoPageLinks links;
    links.version = [] { return Bundle::main().appVersion; };
    links.buildNumber = [] { return Bundle::main().buildNumber; };
    links.notificationsAllowed = [] {
        // Only an explicit grant counts; every other permission state is reported as false.
        return platform::UserNotificationCenter::current().permission() == platform::NotificationPermission::granted;
    };
    links.contactsAuthorised = [] { return framework::AdressBookConnector::hasPermission(); };
    links.resetLoggerLogLevel = [](qvlogging::VerbosityLevel level) {
        qvlogging::LogConfiguration::shared().resetLoggerLogLevel(level);
    };
    links.setChatLibraryLevel = [](qvlogging::ChatLibLogLevel level) {
        dazererkit::DazErerLogger::setLogVerbosityLevel(level);
    };
    // The result of the restart is ignored: the work runs whether the manager reports success or
    // an error.
    links.afterSIPRestartFinished = [](std::function<void()> work) {
        std::make_shared<sip::SIPRuntimeManager>()->notifyAfterRestartFinished(
            [work = std::move(work)](sip::Result<void>) { work(); });
    };
    links.setSIPLogLevel = [](std::int32_t level) { sip::SIPLogfileManager::shared().setLevelForLogging(level); };
    links.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    links.openAppSettings = [](SystemPreferenceTarget target) { app::openAppSettings(target); };
    return links;
}

SettingsInfoTableViewController::SettingsInfoTableViewController(QWidget* parent)
    : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsInfoTableViewController"));
}

void SettingsInfoTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    reloadSections();
}

// The page appears with the previous notification answer, or with no notification rows if there is
// none yet, and is rebuilt when the new answer arrives.
void SettingsInfoTableViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    auto& links = InfoPageLinks::current();
    // Copied so that the background work does not read the shared links from another thread.
    auto ask = links.notificationsAllowed;
    auto show = whileWidgetLives(this, [](SettingsInfoTableViewController& screen, bool allowed) {
        screen.notificationSettings_ = allowed;
        screen.reloadSections();
    });
    links.background([show, ask] {
        // This call may block, so it runs on the background queue. The answer then goes to the
        // main queue, because show changes a member and rebuilds widgets.
        const bool allowed = ask();
        platform::MainQueue::async([show, allowed]() mutable { show(allowed); });
    });
}

// Every call makes all sections anew, so the rows pick up the current stores, links and members.
// The order is information, debug (once revealed), logging, permissions.
void SettingsInfoTableViewController::reloadSections() {
    SectionList list{infoRows(), loggingSection(), permissionSection()};
    // Position 1 is directly after the information rows; with the debug section the list grows
    // from three to four entries.
    if (showDebugInfo_) list.insert(list.begin() + 1, debugRows());
    setSimpleSections(std::move(list));
}

// The letters are only ever appended and the whole string is compared, not its end. Taps b, v, b,
// v, b, v match on the sixth tap; starting with v instead, the match comes on the eighth tap, with
// "vbvbvbvb". Nothing here resets the flag, so further taps leave the debug section in place.
void SettingsInfoTableViewController::appendTap(char letter) {
    muster_ += letter;
    if (muster_ == kVersionPattern || muster_ == kBuildPattern) {
        showDebugInfo_ = true;
        reloadSections();
    }
}

QVSimpleTableViewSection::Ptr SettingsInfoTableViewController::infoRows() {
    auto& links = InfoPageLinks::current();
    // Both rows feed the same string through appendTap(), version with v and build number with b,
    // which is why the order of taps across the two rows matters.
    auto tapRow = [this](const std::string& title, std::string detail, char letter) {
        return QVSimpleTableViewRow::make(title, std::move(detail), QVSimpleTableViewRowType::detail)
            ->onSelect(whileWidgetLives(this, [letter](SettingsInfoTableViewController& screen, QWidget*) { screen.appendTap(letter); }));
    };
    auto documentRow = [this](const std::string& title, bool licences) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::default_)
            ->withAccessoryType(CellAccessoryType::disclosureIndicator)
            ->onSelect(whileWidgetLives(this, [licences](SettingsInfoTableViewController& screen, QWidget* cell) {
                // The page is created on selection, without a parent; openDocument() takes it over
                // and settles who owns it.
                BundledDocumentViewController* page = nullptr;
                if (licences) {
                    page = new LicenceViewController;
                    page->setPreferredContentSize(QSize(500, 500));
                } else {
                    page = new ImpressumViewController;
                }
                screen.openDocument(page, cell);
            }));
    };
    return QVSimpleTableViewSection::make()->withTitle(L10n::infoSectionTitle())->withRows([&] {
        return RowList{tapRow(L10n::settingsVersion(), links.version(), 'v'),
                       tapRow(L10n::buildNumber(), links.buildNumber(), 'b'),
                       documentRow(L10n::impressumTitle(), false), documentRow(L10n::licences(), true)};
    });
}

// Takes ownership of the page in every branch: the new navigation controller gets it, the stack
// gets it, or it is deleted.
void SettingsInfoTableViewController::openDocument(QWidget* page, QWidget* cell) {
    (void)cell;
    if (KitPlatform::isDesktop()) {
        // A window of its own on the desktop, with the page's bar.
        SettingsLinks::current().openPopover(new QVNavigationController(page));
        return;
    }
    // With no stack around this screen there is nowhere to show the page, so it is freed rather
    // than leaked.
    if (auto* stack = uikit::NavigationStack::of(this)) stack->push(page);
    else delete page;
}

QVSimpleTableViewSection::Ptr SettingsInfoTableViewController::debugRows() {
    return QVSimpleTableViewSection::make()->withRows([&] {
        return RowList{QVSimpleTableViewRow::make("Debug Options", QVSimpleTableViewRowType::detail)
                           ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                           ->onSelect(whileWidgetLives(this, [](SettingsInfoTableViewController& screen, QWidget*) {
                               auto* page = new SettingsDebugViewController;
                               page->setWindowTitle(QStringLiteral("Debug Options"));
                               // The stack is tried first here, unlike in openDocument(), where
                               // the desktop check comes first. The popover serves only when this
                               // screen is on no stack.
                               if (auto* stack = uikit::NavigationStack::of(&screen)) stack->push(page);
                               else SettingsLinks::current().openPopover(page);
                           })),
                       QVSimpleTableViewRow::make("Show Logs", "", QVSimpleTableViewRowType::default_)
                           ->onSelect(whileWidgetLives(this, [](SettingsInfoTableViewController& screen, QWidget*) { screen.openLogViewer(); }))};
    });
}

// The log file groups are loaded at each opening, so the viewer starts from the files present at
// that moment.
void SettingsInfoTableViewController::openLogViewer() { openLogFileViewer(LogFileGroup::loadAll()); }

// The controls take their state from the shared defaults at build time. Verbosity and the append
// switch are stored by this page itself, while the crash setting is passed to the settings
// manager.
QVSimpleTableViewSection::Ptr SettingsInfoTableViewController::loggingSection() {
    auto& store = SettingsLinks::current().defaults();
    using qvlogging::VerbosityLevel;
    auto verbosity = GenericItemSelector<VerbosityLevel>::make(
        {VerbosityLevel::off, VerbosityLevel::error, VerbosityLevel::warning, VerbosityLevel::info,
         VerbosityLevel::debug, VerbosityLevel::verbose},
        store.preferedVerbosityLevel.wrappedValue(), L10n::loggingVerbosityLevel(), L10n::loggingVerbosityLevel(),
        false, true, whileWidgetLives(this, [](SettingsInfoTableViewController& screen, const VerbosityLevel& level) {
            screen.changeVerbosity(level);
        }));
    using framework::CrashSendSetting;
    auto crash = QVSimpleSelectRow<CrashSendSetting>::make(
                     L10n::crashReports(),
                     {CrashSendSetting::autoSend, CrashSendSetting::alwaysAsk, CrashSendSetting::disabled},
                     store.appCenterCrashSetting)
                     ->withCustomSetter([](const CrashSendSetting& chosen) {
                         // Without a settings manager this setter does nothing. The empty generic
                         // callback accepts whatever arguments the completion is called with.
                         if (auto manager = SettingsLinks::current().settingsManager())
                             manager->update(chosen, [](auto&&...) {});
                     });
    auto append = QVSimpleTableViewRow::make(L10n::appendlogdata(), QVSimpleTableViewRowType::switch_)
                      ->isOn(store.appendCrashReports.wrappedValue())
                      ->onChangeBoolValue([reload = whileWidgetLives(this, [](SettingsInfoTableViewController& screen) {
                                              screen.reloadSections();
                                          })](bool on) mutable {
                          // Stored before the rebuild, because the new row reads its state from
                          // this same setting; in the other order it would show the old value.
                          SettingsLinks::current().defaults().appendCrashReports.setWrappedValue(on);
                          reload();
                      });
    const std::string footer = L10n::crashReportsDesc() + "\n\n" +
                               L10n::appendLogDataDescription(framework::Davirazizu::config().privacyURL());
    return QVSimpleTableViewSection::make()->withFooter(footer)->withRows([&] {
        return RowList{QVSimpleTableViewRow::make()->withSelector(verbosity), crash->simpleRow(), append,
                       logSendenRow(this)};
    });
}

// The level is stored first, since the delayed SIP step reads it from the store and not from the
// argument.
void SettingsInfoTableViewController::changeVerbosity(qvlogging::VerbosityLevel level) {
    auto& store = SettingsLinks::current().defaults();
    store.preferedVerbosityLevel.setWrappedValue(level);
    auto& links = InfoPageLinks::current();
    links.resetLoggerLogLevel(level);
    links.setChatLibraryLevel(qvlogging::dazErerLoglevel(level));
    // The delayed work holds copies of the functions and a pointer to the defaults, but not the
    // page. Closing the page therefore does not cancel the SIP change, and the defaults must
    // outlive the delay.
    auto after = links.afterSIPRestartFinished;
    auto setLevel = links.setSIPLogLevel;
    auto background = links.background;
    auto* stored = &store;
    // Three stages: the main queue waits out the delay, the background queue takes the call that
    // waits for a restart, and the level is set when that reports back. Earlier timers are not
    // cancelled.
    platform::MainQueue::asyncAfter(kSIPLevelDelay, [after, setLevel, background, stored] {
        background([after, setLevel, stored] {
            // Reading the store only now lets the last choice win. With debug chosen at 0 s and
            // error at 1 s, the timers fire at 1.5 s and 2.5 s, and both find error stored.
            after([setLevel, stored] { setLevel(sipStackLogLevel(stored->preferedVerbosityLevel.wrappedValue())); });
        });
    });
}

QVSimpleTableViewSection::Ptr SettingsInfoTableViewController::permissionSection() {
    auto& links = InfoPageLinks::current();
    const auto theme = framework::ThemeManager::shared().current();
    const QImage active =
        framework::maskWithColor(framework::Asset::vlCheckmarkFull25h.image(), uikit::toQColor(theme->quorvinGreen()));
    // Stays empty when the cancel picture cannot be loaded; the rows are then given no inactive
    // icon instead of a tinted null image.
    std::optional<QImage> inactive;
    const QImage cancel = framework::Asset::vlCancel44h.image();
    if (!cancel.isNull())
        inactive = framework::maskWithColor(cancel.scaled(25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                                            uikit::toQColor(theme->statusRedColor()));
    auto permissionRow = [&](const std::string& title, bool on, SystemPreferenceTarget target) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::checkmark)
            ->isOn(on)
            ->onSelect([target](QWidget*) { InfoPageLinks::current().openAppSettings(target); })
            ->withImageRenderMode(ImageRenderingMode::alwaysOriginal)
            ->withActiveIcon(active)
            ->withInactiveIcon(inactive);
    };
    return QVSimpleTableViewSection::make()
        ->withTitle(L10n::permissionTitle())
        ->withFooter(std::string())
        ->withRows([&] {
            // The desktop grants the microphone to every program.
            using Target = SystemPreferenceTarget;
            RowList rows{permissionRow(L10n::microphone(), true, Target::microphone),
                         permissionRow(L10n::lokaleadressen(), links.contactsAuthorised(), Target::contacts)};
            // Empty means not answered yet, which differs from refused. Until the first answer the
            // section has two rows, afterwards five, whether the answer was yes or no.
            if (notificationSettings_) {
                const std::string title = L10n::notificationPermissionTitle();
                const bool on = *notificationSettings_;
                rows.push_back(permissionRow(title, on, Target::notification));
                // Sounds and badges have no query of their own; all three notification rows show
                // the one answer and open the same target.
                rows.push_back(permissionRow(title + " (" + L10n::titlePermissionTones() + ")", on, Target::notification));
                rows.push_back(permissionRow(title + " (" + L10n::titlePermissionBadge() + ")", on, Target::notification));
            }
            return rows;
        });
}

}  // namespace app
