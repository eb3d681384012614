#include "app/ViewController/Settings/View/SettingsNotificationViewController.h"

#include "QVRSimpleUI/QVRowBuilder.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewController/Settings/View/SettingsTelefonieViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

SettingsDNDTableViewController::SettingsDNDTableViewController(QWidget* parent) : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsDNDTableViewController"));
}

void SettingsDNDTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    buildTable();
}

void SettingsDNDTableViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    platform::MainQueue::async(whileWidgetLives(this, [](SettingsDNDTableViewController& page) { page.buildTable(); }));
}

void SettingsDNDTableViewController::buildTable() {
    SectionList list{dndSection()};
    if (!SettingsLinks::current().ipTelephonyActive()) list.push_back(sipInactiveSection());
    setSimpleSections(std::move(list));
}

QVSimpleTableViewSection::Ptr SettingsDNDTableViewController::dndSection() {
    auto& links = SettingsLinks::current();
    const bool dnd = links.defaults().dndMode.wrappedValue();
    auto radio = [&](const std::string& title, bool standsFor) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::radio)
            ->isOn(dnd == standsFor)
            ->onChangeBoolValue(whileWidgetLives(this, [standsFor](SettingsDNDTableViewController& page, bool) {
                page.setDND(standsFor);
            }));
    };
    return QVSimpleTableViewSection::make()
        ->withFooter(links.ipTelephonyActive() ? L10n::dndModeExplanation() : L10n::dndModeExplanationSipOff())
        ->withRows([&] { return RowList{radio(L10n::dndModeActive(), true), radio(L10n::dndModeInactive(), false)}; });
}

QVSimpleTableViewSection::Ptr SettingsDNDTableViewController::sipInactiveSection() {
    return QVSimpleTableViewSection::make()->withTitle(L10n::sipInactive())->withRows([&] {
        return RowList{QVSimpleTableViewRow::make(L10n::telephony(), QVSimpleTableViewRowType::detail)
                           ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                           ->onSelect(whileWidgetLives(this, [](SettingsDNDTableViewController& from, QWidget*) {
                               auto* page = new SettingsTelefonieViewController;
                               page->setWindowTitle(QString::fromStdString(L10n::telephony()));
                               if (auto* stack = uikit::NavigationStack::of(&from)) stack->push(page);
                               else SettingsLinks::current().openPopover(page);
                           }))};
    });
}

void SettingsDNDTableViewController::setDND(bool enabled) {
    auto& links = SettingsLinks::current();
    // A second click or a keyboard activation of the row already on asks nothing.
    if (links.defaults().dndMode.wrappedValue() == enabled) {
        buildTable();
        return;
    }
    auto indicator = PageActivityIndicator::show(this, kDNDSafety);
    auto rebuildPage = whileWidgetLives(this, [](SettingsDNDTableViewController& page) { page.buildTable(); });
    links.setDND(enabled, [rebuildPage, indicator] {
        platform::MainQueue::async([rebuildPage, indicator]() mutable {
            indicator->finish();
            rebuildPage();
        });
    });
}

SettingsNotificationViewController::SettingsNotificationViewController(QWidget* parent)
    : SettingsDNDTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsNotificationViewController"));
}

void SettingsNotificationViewController::buildTable() {
    SettingsDNDTableViewController::buildTable();
    auto& store = SettingsLinks::current().defaults();
    // The setting is stored even when the page went meanwhile.
    auto rebuildPage = whileWidgetLives(this, [](SettingsNotificationViewController& page) { page.buildTable(); });
    auto switchRow = [rebuildPage](const std::string& title, framework::CodableDefault<bool>& setting) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::switch_)
            ->isOn(setting.wrappedValue())
            ->onChangeBoolValue([rebuildPage, &setting](bool on) mutable {
                setting.setWrappedValue(on);
                rebuildPage();
            });
    };
    auto notification = QVSimpleTableViewSection::make()
                            ->withTitle(L10n::settingsNotification())
                            ->withFooter(L10n::notificationSectionFooterText())
                            ->withRows([&] {
                                return RowList{switchRow(L10n::missedCalls(), store.enableNotificationsForMissedCalls)};
                            });
    auto incoming = QVSimpleTableViewSection::make()
                        ->withFooter(L10n::incomingCallNotificationDescriptionIos())
                        ->withRows([&] { return RowList{switchRow(L10n::incomingCalls(), store.sendCallNotification)}; });
    modifySimpleSections([&](SectionList& sections) {
        sections.insert(sections.begin(), incoming);
        sections.insert(sections.begin(), notification);
    });
}

}  // namespace app
