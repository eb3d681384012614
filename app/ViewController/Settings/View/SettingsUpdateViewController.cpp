#include "app/ViewController/Settings/View/SettingsUpdateViewController.h"

#include <memory>

#include "app/Service/MacPluginService.h"
#include "app/Service/MacUpdateService.h"
#include "app/ViewController/AlertPresentation.h"
#include "QVLogging/LoggerProvider.h"
#include "app/ViewController/Settings/View/ReleaseNotesPresenter.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

SettingsUpdateLinks SettingsUpdateLinks::production() {
    SettingsUpdateLinks links;
    links.updateService = []() -> const MacUpdateService& { return programUpdateService(); };
    links.setAutomaticallyChecksForUpdates = [](bool on) {
        if (auto* plugin = MacPluginService::shared().plugin()) plugin->appKit().setAutomaticallyChecksForUpdates(on);
    };
    links.checkNow = [] {
        auto* plugin = MacPluginService::shared().plugin();
        if (!plugin) return false;
        plugin->updater().checkForUpdates();
        return true;
    };
    links.followCurrentChannel = [] { MacPluginService::shared().checkForUpdates(); };
    links.autoUpdateChangable = [] { return SettingsLinks::current().defaults().autoUpdateChangable; };
    links.includeBetaChangable = [] { return SettingsLinks::current().defaults().includeBetaChangable; };
    return links;
}

SettingsUpdateLinks& SettingsUpdateLinks::current() {
    static SettingsUpdateLinks links = production();
    return links;
}

namespace {

std::string channelSuffix(AppCastInfo::Version version) {
    switch (version) {
        case AppCastInfo::Version::live: return "live";
        case AppCastInfo::Version::beta: return " (beta)";
        case AppCastInfo::Version::alpha: return " (internal)";
    }
    return {};
}

}  // namespace

SettingsUpdateViewController::SettingsUpdateViewController(QWidget* parent) : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsUpdateViewController"));
}

void SettingsUpdateViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    rebuild();
    // The publisher hands over the current value first; only later ones rebuild.
    auto skipped = std::make_shared<bool>(false);
    tokens_.push_back(SettingsLinks::current().defaults().includeBeta.publisher().receiveOnMain().sink(
        whileWidgetLives(this, [skipped](SettingsUpdateViewController& page, bool) {
            if (!std::exchange(*skipped, true)) return;
            page.rebuild();
        })));
}

void SettingsUpdateViewController::rebuild() {
    ++rebuilds_;
    setSimpleSections(makeSections());
}

SectionList SettingsUpdateViewController::makeSections() {
    auto& links = SettingsUpdateLinks::current();
    auto& store = SettingsLinks::current().defaults();
    // What a row stores or starts runs even when the page went meanwhile;
    // only the redraw and the feed's answer need the page.
    auto rebuildPage = whileWidgetLives(this, [](SettingsUpdateViewController& page) { page.rebuild(); });
    auto checkFeed = whileWidgetLives(this, [](SettingsUpdateViewController& page) { page.checkFeedNow(); });

    auto autoCheck = QVSimpleTableViewRow::make(L10n::macAutoCheckForUpdates(), QVSimpleTableViewRowType::switch_)
                         ->isOn(store.macEnableAutoUpdateCheck.wrappedValue())
                         ->withUserInteractionEnabled(links.autoUpdateChangable())
                         ->onChangeBoolValue([](bool on) {
                             SettingsLinks::current().defaults().macEnableAutoUpdateCheck.setWrappedValue(on);
                             SettingsUpdateLinks::current().setAutomaticallyChecksForUpdates(on);
                         });
    auto beta = QVSimpleTableViewRow::make(L10n::macIncludeBetaVersions(), QVSimpleTableViewRowType::switch_)
                    ->isOn(store.includeBeta.wrappedValue())
                    ->withUserInteractionEnabled(links.includeBetaChangable())
                    ->onChangeBoolValue([rebuildPage](bool on) mutable {
                        SettingsLinks::current().defaults().includeBeta.setWrappedValue(on);
                        SettingsUpdateLinks::current().followCurrentChannel();
                        rebuildPage();
                    });
    auto checkNow = QVSimpleTableViewRow::make(L10n::macActionCheckForUpdates(), QVSimpleTableViewRowType::default_)
                        ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                        ->onSelect([checkFeed](QWidget*) {
                            platform::MainQueue::async([checkFeed]() mutable {
                                if (!SettingsUpdateLinks::current().checkNow()) checkFeed();
                            });
                        });
    SectionList list{QVSimpleTableViewSection::make()->withRows([&] { return RowList{autoCheck, beta, checkNow}; })};

    RowList notes;
    const MacUpdateService& service = links.updateService();
    if (const auto channel = service.appCastInfo()) {
        notes.push_back(QVSimpleTableViewRow::make(L10n::titleReleaseNotes() + channelSuffix(channel->version),
                                                   QVSimpleTableViewRowType::default_)
                            ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                            ->onSelect([channel = *channel](QWidget*) {
                                SettingsUpdateLinks::current().updateService().checkForReleaseNotes(channel, true);
                            }));
    }
    list.push_back(QVSimpleTableViewSection::make()->withRows([&] { return std::move(notes); }));
    return list;
}

// Without an updater the check reads the channel's feed and says what it
// found; an update itself comes with the system's packages.
void SettingsUpdateViewController::checkFeedNow() {
    const MacUpdateService& service = SettingsUpdateLinks::current().updateService();
    const auto channel = service.appCastInfo();
    auto show = whileWidgetLives(this, [](SettingsUpdateViewController& page, const std::string& title,
                                          const std::string& message) { showAlertOnMain(page, title, message); });
    auto tell = [show](const std::string& title, const std::string& message) {
        platform::MainQueue::async([show, title, message]() mutable { show(title, message); });
    };
    if (!channel) {
        qvlogging::LoggerProvider::shared()->warning("Update check: no update channel for this edition");
        return tell(L10n::error(), L10n::updateCheckFailed());
    }
    service.checkForUpdate(*channel, [tell](MacUpdateService::UpdateCheck outcome) {
        auto& log = *qvlogging::LoggerProvider::shared();
        if (const auto* newer = std::get_if<XMLUpdateInfo>(&outcome)) {
            log.info("Update check: build " + std::to_string(newer->build) + " is available");
            tell(L10n::macUpdateAvailable(), L10n::updateCheckNewer(newer->version));
        } else if (std::holds_alternative<MacUpdateService::UpToDate>(outcome)) {
            log.info("Update check: the installed build is the newest");
            tell(L10n::macUpdateSettings(), L10n::updateCheckUpToDate());
        } else {
            log.warning("Update check failed: " + MacUpdateService::describe(std::get<SimpleError>(outcome)));
            tell(L10n::error(), L10n::updateCheckFailed());
        }
    });
}

}  // namespace app
