#include "app/ViewController/Settings/View/SettingsRootViewController.h"

#include <QShowEvent>
#include "QVLogging/LoggerProvider.h"

#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Settings/View/SettingsAudioTableViewController.h"
#include "app/ViewController/Settings/View/SettingsGeneralGroup.h"
#include "app/ViewController/Settings/View/SettingsInfoTableViewController.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewController/Settings/View/SettingsMessagingTableViewGroup.h"
#include "app/ViewController/Settings/View/SettingsNotificationViewController.h"
#include "app/ViewController/Settings/View/SettingsTelefonieViewController.h"
#include "app/ViewController/Settings/View/SettingsUpdateViewController.h"
#include "app/ViewController/Settings/View/UserDataViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

QWidget* makeSettingsPage(const std::string& screenName) {
    if (screenName == "UserDataViewController") return new UserDataViewController;
    if (screenName == "SettingsGeneralViewController") return new SettingsGeneralViewController;
    if (screenName == "SettingsMessagingTableViewController") return new SettingsMessagingTableViewController;
    if (screenName == "SettingsTelefonieViewController") return new SettingsTelefonieViewController;
    if (screenName == "SettingsNotificationViewController") return new SettingsNotificationViewController;
    if (screenName == "SettingsAudioTableViewController") return new SettingsAudioTableViewController;
    if (screenName == "SettingsInfoTableViewController") return new SettingsInfoTableViewController;
    if (screenName == "SettingsUpdateViewController") return new SettingsUpdateViewController;
    // Every page name comes from the program's own pane table: another is
    // a programming error, logged, and the pane stays empty.
    qvlogging::LoggerProvider::shared()->error("No settings page is named " + screenName);
    auto* empty = new QWidget;
    empty->setObjectName(QString::fromStdString(screenName));
    return empty;
}

SettingsRootViewController::SettingsRootViewController(QWidget* parent) : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsRootViewController"));
}

void SettingsRootViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    setWindowTitle(QString::fromStdString(L10n::actionSettings()));
    buildTable();
}

void SettingsRootViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    buildTable();
}

void SettingsRootViewController::showEvent(QShowEvent* event) {
    QVSimpleTableViewController::showEvent(event);
    if (event->spontaneous()) return;
    platform::MainQueue::async(whileWidgetLives(this, [](SettingsRootViewController& root) {
        if (!SettingsLinks::current().hasValidCredentials()) root.checkAccount();
    }));
}

void SettingsRootViewController::buildTable() {
    auto& links = SettingsLinks::current();
    auto pageRow = [this](const std::string& title, const std::string& screenName) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::detail)
            ->withAccessoryType(CellAccessoryType::disclosureIndicator)
            ->onSelect(whileWidgetLives(this, [title, screenName](SettingsRootViewController& root, QWidget*) {
                auto* stack = uikit::NavigationStack::of(&root);
                if (!stack) return;
                QWidget* page = makeSettingsPage(screenName);
                page->setWindowTitle(QString::fromStdString(title));
                stack->push(page);
            }));
    };
    auto section = [&](const std::string& title, const std::string& screenName) {
        return QVSimpleTableViewSection::make()->withTitle(title)->withRows([&] {
            return RowList{pageRow(title, screenName)};
        });
    };
    const auto account = links.account();
    // The RPC host first here (the account page shows the REST host first).
    const std::string server = account.rpcHost ? *account.rpcHost : account.restHost.value_or(std::string());
    SectionList list;
    list.push_back(QVSimpleTableViewSection::make()->withTitle(L10n::accountSectionTitle())->withRows([&] {
        return RowList{QVSimpleTableViewRow::make(server, account.displayUsername.value_or(std::string()),
                                                  QVSimpleTableViewRowType::detail)
                           ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                           ->onSelect(whileWidgetLives(this, [](SettingsRootViewController& root, QWidget*) {
                               root.checkAccount();
                           }))};
    }));
    list.push_back(section(L10n::menuGeneral(), "SettingsGeneralViewController"));
    list.push_back(section(L10n::telephony(), "SettingsTelefonieViewController"));
    if (links.ipTelephonyActive()) list.push_back(section(L10n::settingsAudio(), "SettingsAudioTableViewController"));
    list.push_back(section(L10n::settingsNotification(), "SettingsNotificationViewController"));
    if (!links.defaults().isChatDisabled())
        list.push_back(section(L10n::menuMessaging(), "SettingsMessagingTableViewController"));
    list.push_back(section(L10n::infoSectionTitle(), "SettingsInfoTableViewController")->withFooter(std::string()));
    setSimpleSections(std::move(list));
}

void SettingsRootViewController::checkAccount() {
    if (!SettingsLinks::current().accountCheck()) return;
    auto* page = new UserDataViewController;
    uikit::Presentation::present(this, new QVNavigationController(page), uikit::Presentation::Style::modal);
}

}  // namespace app
