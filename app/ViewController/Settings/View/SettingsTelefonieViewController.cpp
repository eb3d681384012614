#include "app/ViewController/Settings/View/SettingsTelefonieViewController.h"

#include <algorithm>
#include <cctype>

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "QVRSimpleUI/SettingRows.h"
#include "VIDodidOvar/Endpoint.h"
#include "app/Models/Anruf/OutgoingCallType.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewController/Settings/View/SettingsSelectItems.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

namespace {

qvlogging::Logger& telephonyLog() { return *qvlogging::LoggerProvider::shared(); }

bool isTLS(framework::SharedDefaults& store) {
    if (store.enableSRTP.wrappedValue()) return true;
    std::string type = store.sipConnectionTypeOnServer.wrappedValue().value_or(std::string());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "tls";
}

std::string portText(framework::SharedDefaults& store, const std::string& serverURL, bool tls) {
    const auto port = vidodidovar::currentPort(serverURL);
    if (tls) return port.value_or("-");
    if (auto overridden = store.overrideSIPPort.wrappedValue()) return *overridden;
    if (port) return *port + " (" + L10n::standard() + ")";
    return L10n::standard();
}

long long storedCallType() {
    auto suite = SettingsLinks::current().preferences();
    return suite ? suite->integer("defaultCallType").value_or(0) : 0;
}

void storeCallType(OutgoingCallType type) {
    if (auto suite = SettingsLinks::current().preferences())
        (void)suite->set("defaultCallType", static_cast<std::int64_t>(rawValue(type)));
}

}  // namespace

}  // namespace app

namespace qvrsimpleui {
template <>
struct SelectItemTraits<framework::AccountSuffix> : SelectItemTraitsBase {
    static std::string title(framework::AccountSuffix v) { return identifier(v); }
    static std::string identifier(framework::AccountSuffix v) { return std::string(framework::rawValue(v)); }
};
}  // namespace qvrsimpleui

namespace app {

SettingsTelefonieViewController::SettingsTelefonieViewController(QWidget* parent)
    : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsTelefonieViewController"));
}

void SettingsTelefonieViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    rebuild();
}

void SettingsTelefonieViewController::rebuild() { setSimpleSections(buildSections()); }

SectionList SettingsTelefonieViewController::buildSections() {
    auto& links = SettingsLinks::current();
    auto& store = links.defaults();
    const bool active = links.ipTelephonyActive();
    const auto config = links.accountForRegister();
    const bool tls = isTLS(store);
    const bool srtp = store.enableSRTP.wrappedValue();
    const bool showSRTP = store.showSRTPSetting.wrappedValue();
    auto rebuildLater = whileWidgetLives(this, [](SettingsTelefonieViewController& page) { page.rebuild(); });

    SectionList list;
    // Outgoing calls: CTI or SIP, and the CTI device.
    list.push_back(QVSimpleTableViewSection::make()->withTitle(L10n::cti())->withRows([&] {
        auto device = GenericItemSelector<framework::AccountSuffix>::make(
            {framework::kAllAccountSuffixes.begin(), framework::kAllAccountSuffixes.end()},
            store.macCTIDevice.wrappedValue(), L10n::ctiDevice(), L10n::ctiDevice(), false, true,
            [rebuildLater](const framework::AccountSuffix& suffix) mutable {
                SettingsLinks::current().defaults().macCTIDevice.setWrappedValue(suffix);
                rebuildLater();
            });
        return RowList{QVSimpleTableViewRow::make(L10n::cti(), QVSimpleTableViewRowType::switch_)
                           ->isOn(storedCallType() == rawValue(OutgoingCallType::cti))
                           ->onChangeBoolValue([rebuildLater](bool on) mutable {
                               storeCallType(on ? OutgoingCallType::cti : OutgoingCallType::sip);
                               rebuildLater();
                           }),
                       QVSimpleTableViewRow::make()->withSelector(device)};
    }));
    // The SIP account of this device.
    list.push_back(QVSimpleTableViewSection::make()->withTitle(L10n::walkthroughUseSipTitle())->withRows([&] {
        RowList rows;
        auto activate = whileWidgetLives(this, [](SettingsTelefonieViewController& page, QWidget*) {
            auto& current = SettingsLinks::current();
            if (current.ipTelephonyActive()) return;
            current.defaults().resetValueAskingForSIPAndSiri();
            QWidget* from = page.window();
            if (auto* stack = uikit::NavigationStack::of(&page); stack && stack->count() >= 2) stack->pop();
            platform::MainQueue::async([from = QPointer<QWidget>(from)] {
                if (from) SettingsLinks::current().showWalkThrough(from);
            });
        });
        if (config && !config->username.empty())
            rows.push_back(QVSimpleTableViewRow::make(L10n::username(), config->username, QVSimpleTableViewRowType::detail)
                               ->onSelect(activate));
        else
            rows.push_back(
                QVSimpleTableViewRow::make(L10n::walkthroughUseSipOptionPos(), QVSimpleTableViewRowType::detail)
                    ->onSelect(activate));
        if (config && !config->serverURL.empty())
            rows.push_back(QVSimpleTableViewRow::make(L10n::sipPortRow(), portText(store, config->serverURL, tls),
                                                      QVSimpleTableViewRowType::detail)
                               ->withAccessoryType(tls ? std::nullopt
                                                       : std::optional(CellAccessoryType::disclosureIndicator))
                               ->onSelect(whileWidgetLives(this, [](SettingsTelefonieViewController& page, QWidget*) {
                                   page.togglePortOverride();
                               })));
        if (active) rows.push_back(QVSimpleSwitchRow::make(L10n::pickupCall(), store.callPickup)->simpleRow());
        return rows;
    }));
    // The presence light.
    list.push_back(QVSimpleTableViewSection::make()->withTitle(L10n::settingBusyLight())->withRows([&] {
        return rows(QVSimpleSwitchRow::make(L10n::settingBusyLight(), store.useBusyLight));
    }));
    if (active) {
        list.push_back(QVSimpleTableViewSection::make()
                           ->withTitle(L10n::telephonySecuritySectionTitle())
                           ->withFooter(showSRTP || srtp ? L10n::sipSecurityDescription() : std::string())
                           ->withRows([&] {
                               RowList rows{QVSimpleTableViewRow::make(
                                   L10n::sipConnectionType(),
                                   tls ? L10n::sipConnectionTypeTls() : L10n::sipConnectionTypeTcp(),
                                   QVSimpleTableViewRowType::detail)};
                               if (showSRTP || srtp)
                                   rows.push_back(
                                       QVSimpleTableViewRow::make(L10n::supportsSRTP(), QVSimpleTableViewRowType::switch_)
                                           ->isOn(srtp)
                                           ->withUserInteractionEnabled(showSRTP)
                                           ->onChangeBoolValue(whileWidgetLives(this, [](SettingsTelefonieViewController& page, bool on) {
                                               page.changeSRTP(on);
                                           })));
                               return rows;
                           }));
        list.push_back(QVSimpleTableViewSection::make()->withTitle(L10n::numberFormattingActive())->withRows([&] {
            return RowList{QVSimpleTableViewRow::make(L10n::numberFormattingActive(), QVSimpleTableViewRowType::switch_)
                               ->isOn(store.usePrettyPrintedNumbers.wrappedValue())
                               ->onChangeBoolValue([rebuildLater](bool on) mutable {
                                   SettingsLinks::current().defaults().usePrettyPrintedNumbers.setWrappedValue(on);
                                   rebuildLater();
                               })};
        }));
    }
    return list;
}

void SettingsTelefonieViewController::togglePortOverride() {
    auto& links = SettingsLinks::current();
    auto& store = links.defaults();
    if (isTLS(store)) return;
    if (store.overrideSIPPort.wrappedValue()) store.overrideSIPPort.setWrappedValue(std::nullopt);
    else store.overrideSIPPort.setWrappedValue(std::string(kOverridePort));
    links.registerSIPAccount();
    rebuild();
}

void SettingsTelefonieViewController::changeSRTP(bool enable) {
    auto& links = SettingsLinks::current();
    if (!links.defaults().showSRTPSetting.wrappedValue()) {
        rebuild();
        telephonyLog().error("Changing SRTP Settings is Disabled");
        return;
    }
    auto manager = links.settingsManager();
    if (!manager) {
        rebuild();
        return;
    }
    auto indicator = PageActivityIndicator::show(this, kSRTPSafety);
    auto rebuildPage = whileWidgetLives(this, [](SettingsTelefonieViewController& page) { page.rebuild(); });
    manager->updateEnableSRTP(enable, [rebuildPage, indicator](framework::ServerSettingsManager::WriteResult) {
        platform::MainQueue::async([rebuildPage, indicator]() mutable {
            // Takes the overlay down only if the timer has not: a late answer
            // leaves whatever the page shows by then; the account is
            // registered again even when the page is gone.
            indicator->finish();
            rebuildPage();
            SettingsLinks::current().registerSIPAccount();
        });
    });
}

}  // namespace app
