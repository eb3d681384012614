/*
 * Supplies the sections of the messaging settings page and the device check started from one of
 * its rows. Each server-side setting is shown from the shared defaults but written through the
 * settings manager; when the PBX refuses, the table is rebuilt from the unchanged store and an
 * alert explains it. Row callbacks hold a guarded pointer to the page, since answers can arrive
 * after it has closed. The group must be given its page before its sections are built, because the
 * callbacks copy that pointer at build time.
 */
#include "app/ViewController/Settings/View/SettingsMessagingTableViewGroup.h"

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "QVRSimpleUI/SettingRows.h"
#include "app/ViewController/ChatManagmentViewController.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "app/ViewController/Settings/View/SettingsGeneralGroup.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewController/Settings/View/SettingsSelectItems.h"
#include "app/ViewController/Settings/View/StateMessageConfigurationTableViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

namespace {

qvlogging::Logger& chatPageLog() { return *qvlogging::LoggerProvider::shared(); }

// The PBX's answer to a server-side setting: a refusal is told over the
// page in a sentence (the service's own text goes to the log), and the page is rebuilt so the row shows the unchanged store again
// instead of the user's flip.
framework::ServerSettingsManager::WriteCompletion showRefusal(QPointer<QWidget> page) {
    // A success needs no action here. A refusal is logged at once, on whatever thread the answer
    // arrives, but the widgets are touched only on the main queue.
    return [page](framework::ServerSettingsManager::WriteResult result) {
        if (result.ok()) return;
        chatPageLog().error("Setting not saved at the PBX: " + result.error().localizedDescription());
        platform::MainQueue::async([page] {
            // Checked inside the queued work and not before it, because the page can be destroyed
            // while the work is waiting.
            if (!page) return;
            // Rebuilt before the alert opens, so the old value is already back behind it. A page
            // of another type gets the alert alone.
            if (auto* grouped = qobject_cast<SimpleGroupTableViewController*>(page.data())) grouped->buildTable();
            showSettingsAlert(page, L10n::error(), L10n::serverSettingSaveFailed());
        });
    };
}

RowList oneRow(QVSimpleTableViewRow::Ptr row) { return {std::move(row)}; }

}  // namespace

// The callbacks capture the local guarded pointer and not the group, so they do not depend on the
// group's lifetime. Lambdas capturing by reference use locals of this call and are valid only
// while it runs.
SectionList SettingsMessagingTableViewGroup::sections() {
    auto& store = SettingsLinks::current().defaults();
    QPointer<QWidget> page = page_;
    SectionList list;
    list.push_back(QVSimpleTableViewSection::make()->withFooter(L10n::chatDevMngmtSummary())->withRows([] {
        return rows(QVSimplePresentationRow<QWidget>::make(L10n::chatDevicesMngmt(), [] {
            return new ChatManagmentViewController;
        }));
    }));
    list.push_back(QVSimpleTableViewSection::make()->withFooter(L10n::chatRosterAckSettingDescription())->withRows([&] {
        return rows(QVSimpleSelectRow<framework::RosterAckSetting>::make(
                        L10n::chatRosterAckSettingTitle(), SelectItemTraits<framework::RosterAckSetting>::allCases(),
                        store.rosterAckSetting)
                        ->withCustomSetter([page](const framework::RosterAckSetting& value) {
                            // The manager is looked up when the user chooses, not when the row is
                            // built. If there is none, nothing is sent and showRefusal() never
                            // comes into play.
                            if (auto manager = SettingsLinks::current().settingsManager())
                                manager->setRosterAckSetting(value, showRefusal(page));
                        }));
    }));
    list.push_back(QVSimpleTableViewSection::make()->withFooter(L10n::pepStatusSettingExplanation())->withRows([] {
        return rows(QVSimplePresentationRow<QWidget>::make(L10n::statusMeldungDefaults(), []() -> QWidget* {
            // Runs at each opening, so the screen starts with the messages the manager holds then.
            // Without a manager it gets five empty texts, which keeps the list at five entries.
            auto manager = SettingsLinks::current().settingsManager();
            auto* screen = new StateMessageConfigurationTableViewController(
                manager ? manager->currentPepDefaultMessages() : std::vector<std::string>(5));
            screen->wantsNavigationControllerOnPresentation = true;
            return screen;
        }));
    }));
    list.push_back(QVSimpleTableViewSection::make()->withFooter(L10n::imAutoOnPhoneFooter())->withRows([&] {
        return rows(QVSimpleSwitchRow::make(L10n::imAutoOnPhoneTitle(), store.mirrorOnPhoneToIM)
                        ->withCustomSetter([page](bool value) {
                            if (auto manager = SettingsLinks::current().settingsManager())
                                manager->setMirrorOnPhoneToIM(value, showRefusal(page));
                        }));
    }));
    list.push_back(QVSimpleTableViewSection::make()->withFooter(L10n::chatSyncAllButtonFooter())->withRows([page] {
        return oneRow(QVSimpleTableViewRow::make(L10n::checkEncryptionAction(), QVSimpleTableViewRowType::detail)
                          ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                          ->onSelect([page](QWidget*) {
                              // The cast yields null both for a page that is gone and for one of
                              // another class; the tap then does nothing.
                              if (auto* screen = qobject_cast<SettingsMessagingTableViewController*>(page.data()))
                                  screen->checkAndRepairDevices();
                          }));
    }));
    list.push_back(SettingsGeneralGroup::generalSection());
    return list;
}

SettingsMessagingTableViewController::SettingsMessagingTableViewController(QWidget* parent)
    : SimpleGroupTableViewController(std::make_unique<SettingsMessagingTableViewGroup>(), parent) {
    setObjectName(QStringLiteral("SettingsMessagingTableViewController"));
    // The cast relies on the constructor above having passed exactly this group type to the base
    // class. A different group there would make it undefined behaviour.
    static_cast<SettingsMessagingTableViewGroup&>(group()).setPage(this);
}

// Shows the overlay, starts the repair and reports one of three outcomes: failed, repaired, or
// nothing to repair. The outcome is logged in any case, even if the page has closed meanwhile.
void SettingsMessagingTableViewController::checkAndRepairDevices() {
    auto indicator = PageActivityIndicator::show(this, kRepairSafety);
    chatPageLog().info("Will checkAndRepairServerDeviceData. (checkData and recan)");
    auto show = whileWidgetLives(this, [](SettingsMessagingTableViewController& page, const std::string& title) {
        showSettingsAlert(&page, title);
    });
    SettingsLinks::current().repairDevices([show, indicator](dazererkit::HandlerResult<bool> result) {
        std::string title;
        if (!result.ok()) {
            chatPageLog().error("Error in checkAndRepairServerDeviceData " + result.error().description());
            title = L10n::cleanupError();
        } else if (result.value()) {
            // A true value means that a repair was needed and done, hence a warning in the log
            // although the call succeeded.
            chatPageLog().warning("Did checkAndRepairServerDeviceData. Did need to repair (checkData and recan)");
            title = L10n::cleanupWasDone();
        } else {
            chatPageLog().info("Did checkAndRepairServerDeviceData. No need to repair  (checkData and recan)");
            title = L10n::cleanupOk();
        }
        // The title is chosen on the answering thread; taking down the overlay and showing the
        // alert wait for the main queue. finish() comes first, so its result decides whether the
        // alert still appears.
        platform::MainQueue::async([show, indicator, title]() mutable {
            // After the safety timer took the overlay down the answer is only logged.
            if (!indicator->finish()) return;
            show(title);
        });
    });
}

}  // namespace app
