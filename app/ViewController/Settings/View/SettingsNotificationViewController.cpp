#include "app/ViewController/Settings/View/SettingsNotificationViewController.h"

#include "QVRSimpleUI/QVRowBuilder.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "app/Views/SettingsLinks.h"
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
    QPointer<SettingsDNDTableViewController> self(this);
    platform::MainQueue::async([self] {
        if (self) self->buildTable();
    });
}

void SettingsDNDTableViewController::buildTable() {
    SectionList list{dndSection()};
    if (!SettingsLinks::current().ipTelephonyActive()) list.push_back(sipInactiveSection());
    setSimpleSections(std::move(list));
}

QVSimpleTableViewSection::Ptr SettingsDNDTableViewController::dndSection() {
    auto& links = SettingsLinks::current();
    const bool dnd = links.defaults().dndMode.wrappedValue();
    QPointer<SettingsDNDTableViewController> self(this);
    auto radio = [&](const std::string& title, bool standsFor) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::radio)
            ->isOn(dnd == standsFor)
            ->onChangeBoolValue([self, standsFor](bool) {
                if (self) self->setDND(standsFor);
            });
    };
    return QVSimpleTableViewSection::make()
        ->withFooter(links.ipTelephonyActive() ? L10n::dndModeExplanation() : L10n::dndModeExplanationSipOff())
        ->withRows([&] { return RowList{radio(L10n::dndModeActive(), true), radio(L10n::dndModeInactive(), false)}; });
}

QVSimpleTableViewSection::Ptr SettingsDNDTableViewController::sipInactiveSection() {
    QPointer<SettingsDNDTableViewController> self(this);
    return QVSimpleTableViewSection::make()->withTitle(L10n::sipInactive())->withRows([&] {
        return RowList{QVSimpleTableViewRow::make(L10n::telephony(), QVSimpleTableViewRowType::detail)
                           ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                           ->onSelect([self](QWidget*) {
                               if (!self) return;
                               auto* page = new SettingsTelefonieViewController;
                               page->setWindowTitle(QString::fromStdString(L10n::telephony()));
                               if (auto* stack = uikit::NavigationStack::of(self)) stack->push(page);
                               else SettingsLinks::current().openPopover(page);
                           })};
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
    QPointer<SettingsDNDTableViewController> self(this);
    links.setDND(enabled, [self, indicator] {
        platform::MainQueue::async([self, indicator] {
            indicator->finish();
            if (self) self->buildTable();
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
    QPointer<SettingsNotificationViewController> self(this);
    auto switchRow = [self](const std::string& title, framework::CodableDefault<bool>& setting) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::switch_)
            ->isOn(setting.wrappedValue())
            ->onChangeBoolValue([self, &setting](bool on) {
                setting.setWrappedValue(on);
                if (self) self->buildTable();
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
