/*
 * Wires the crash-reporting client to the rest of the program: state folder, settings, event
 * tracking, logs and the on-screen question. One client is built, put into the handler's
 * environment and returned beside the handler, so both share the same object. The lambdas look up
 * settings and services at each call, so a setting changed after assembly is seen the next time it
 * is asked for.
 */
#include "app/Shell/ProgramCrashReporting.h"

#include <QApplication>
#include <QUuid>
#include <QWidget>

#include "QVLogging/LoggerProvider.h"
#include "app/Service/EventTrackerSIPProxy.h"
#include "app/Service/BuildSettings.h"
#include "app/Service/CrashReporting/CrashChoiceStore.h"
#include "app/Service/QVServiceManager/QVServiceManagerCore.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "app/Service/UsageEventTracker.h"
#include "app/Scenes/ProgramCallRequests.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPEventHelper.h"

namespace app {

namespace {

// Returns false, with nothing shown, while no top-level window is visible; otherwise passes on
// what presentAlert returns.
bool presentCrashQuestion(AlertModel alert) {
    const auto windows = QApplication::topLevelWidgets();
    QWidget* first = nullptr;
    // Qt lists hidden top-level widgets too, and in no set order, so with two visible windows
    // either may be taken.
    for (auto* window : windows)
        if (window->isWindow() && window->isVisible()) {
            first = window;
            break;
        }
    if (!first) return false;
    return WidgetCallRequestWindow(first).presentAlert(std::move(alert));
}

}  // namespace

ProgramCrashReporting makeProgramCrashReporting() {
    CrashReportingClient::Options options;
    options.stateFolder = crashReportingStateFolder();
    // Nested in the state folder, so removing that folder removes the outbox too.
    options.outboxFolder = crashReportingStateFolder() / "outbox";
    options.newUUID = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); };
    options.now = [] { return std::chrono::system_clock::now(); };
    auto client = std::make_shared<CrashReportingClient>(options);

    CrashReportHandler::Environment env;
    env.client = client;
    env.appSecret = build::kCrashReportingAppSecret;
    env.reportingDisabled = [] { return framework::SharedDefaults::shared().exp_DisableAppcenter.wrappedValue(); };
    env.crashSendSetting = [] { return framework::SharedDefaults::shared().appCenterCrashSetting.wrappedValue(); };
    env.appendWholeLogs = [] { return framework::SharedDefaults::shared().appendCrashReports.wrappedValue(); };
    env.storeAutoSend = [] {
        storeCrashAutoSend(sharedServiceManager(), framework::SharedDefaults::shared());
    };
    env.installEventExecutor = [] { framework::EventTracker::setExecutor(std::make_shared<UsageEventTracker>()); };
    env.connectSIPEvents = [] { sip::SIPEventHelper::shared().setDelegate(EventTrackerSIPProxy::shared()); };
    env.track = [](framework::EventTrackerEvent event) {
        framework::EventTracker::trackEvent(event, {}, framework::EventTrackerFlag::no);
    };
    // With no shared logging object the text is empty.
    env.recentLogText = [](std::size_t limit) {
        auto logging = ServiceLogging::shared();
        return logging ? logging->recentLogText(limit) : std::string();
    };
    env.presentAlert = presentCrashQuestion;
    // Fetched once here, unlike the values behind the lambdas.
    env.logger = qvlogging::LoggerProvider::shared();
    // Moving env leaves the local client pointer valid, as env holds its own copy.
    return {client, std::make_shared<CrashReportHandler>(std::move(env))};
}

}  // namespace app
