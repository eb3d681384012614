/*
 * Connects outside call requests to the running program. makeProgramCallRequests() fills a
 * CallRequests environment with closures over the life cycle, the queues, event tracking and one
 * outgoing call manager, while a WidgetCallRequestWindow offers a place for busy dialogs and
 * alerts and answers nullopt or false once its widget is gone. Links from the command line go
 * through callURLsFromArguments() and then handOverCallURLs(), which passes them to the first open
 * main scene.
 */
#include "app/Scenes/ProgramCallRequests.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "QVLogging/LoggerProvider.h"
#include "app/Util/Extensions/ProgramOutgoingCalls.h"
#include "app/Scenes/AlertManager.h"
#include "app/Scenes/SceneConfigurations.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/Service/QVServiceManager/QVServiceManagerCore.h"
#include "framework/EventTracker/EventTracker.h"
#include "platform/AppLifecycle.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

WidgetCallRequestWindow::WidgetCallRequestWindow(QWidget* window) : window_(window) {}

std::optional<int> WidgetCallRequestWindow::presentActivityIndicator() {
    if (!window_) return std::nullopt;
    auto* indicator = new QProgressDialog(window_->window());
    indicator->setObjectName(QStringLiteral("ModalActivityIndicator"));
    // The range 0 to 0 makes the bar a busy indicator without a percentage. It has no cancel
    // button either, so the end normally comes from dismissActivityIndicator().
    indicator->setRange(0, 0);
    indicator->setCancelButton(nullptr);
    indicator->setWindowModality(Qt::WindowModal);
    indicator->setMinimumDuration(0);
    indicator->setAttribute(Qt::WA_DeleteOnClose);
    indicator->show();
    // Handles count up from 1 and are not reused, so a late dismissal with an old handle cannot
    // close a newer dialog.
    indicators_[++next_] = indicator;
    return next_;
}

void WidgetCallRequestWindow::dismissActivityIndicator(int handle) {
    auto found = indicators_.find(handle);
    if (found == indicators_.end()) return;
    // The dialog may already be gone together with its parent window; the QPointer is then null
    // and only the entry is removed. Otherwise close() also deletes it, through WA_DeleteOnClose.
    if (found->second) found->second->close();
    indicators_.erase(found);
}

bool WidgetCallRequestWindow::presentAlert(AlertModel alert) {
    if (!window_) return false;
    auto* box = new QMessageBox(window_->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(QString::fromStdString(alert.title));
    box->setInformativeText(QString::fromStdString(alert.message));
    for (const auto& action : alert.actions) {
        auto* button = box->addButton(QString::fromStdString(action.title),
                                      action.style == AlertAction::Style::cancel ? QMessageBox::RejectRole
                                                                                 : QMessageBox::AcceptRole);
        // The action is captured by value because open() returns at once: alert no longer exists
        // when a button is clicked.
        QObject::connect(button, &QPushButton::clicked, box, [action] {
            if (action.handler) action.handler(action);
        });
    }
    box->open();
    return true;
}

std::string WidgetCallRequestWindow::description() const {
    if (!window_) return "nil";
    return std::string("<") + window_->metaObject()->className() + ": " + window_->objectName().toStdString() + ">";
}

std::shared_ptr<CallRequests> makeProgramCallRequests() {
    auto logger = qvlogging::LoggerProvider::shared();
    // The empty deleter keeps this shared_ptr from deleting the process-wide AlertManager.
    auto alerts = std::shared_ptr<AlertPresenterLink>(&AlertManager::shared(), [](AlertPresenterLink*) {});
    auto outgoing = std::make_shared<OutgoingCallManager>(
        makeProgramOutgoingCallEnvironment(sharedServiceManager(), alerts, logger));
    CallRequests::Environment env;
    env.applicationState = [] { return platform::AppLifecycle::shared().current(); };
    env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    env.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    env.mainAfter = [](double seconds, std::function<void()> work) {
        platform::MainQueue::asyncAfter(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)),
            std::move(work));
    };
    // The closure shares ownership of the manager, which would otherwise be destroyed when this
    // function returns.
    env.makeCall = [outgoing](const std::string& number) {
        outgoing->makeCall(number, number, OutgoingCallType::default_);
    };
    env.track = [](framework::EventTrackerEvent event) {
        framework::EventTracker::trackEvent(event, {}, framework::EventTrackerFlag::no);
    };
    env.logger = logger;
    return std::make_shared<CallRequests>(std::move(env));
}

std::vector<std::string> callURLsFromArguments(const QStringList& arguments) {
    std::vector<std::string> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        // From {"app", "--quiet", "tel:123", "notes"} only "tel:123" is taken: index 0 is never
        // read, "--quiet" starts with a dash and "notes" has no colon.
        if (argument.startsWith(QLatin1Char('-')) || !argument.contains(QLatin1Char(':'))) continue;
        urls.push_back(argument.toStdString());
    }
    return urls;
}

void handOverCallURLs(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    for (const auto& session : uikit::SceneApplication::shared().openSessions()) {
        // A main session without a scene has no delegate to ask and is passed over. All links go
        // to the first match in one call; the return keeps a second main scene from receiving them
        // again.
        if (session->configuration().name != SceneNames::kMainConfiguration || !session->scene()) continue;
        if (auto main = std::dynamic_pointer_cast<SceneDelegate>(session->scene()->delegate())) {
            main->openURLContexts(urls);
            return;
        }
    }
    qvlogging::LoggerProvider::shared()->error("No main window for " + std::to_string(urls.size()) + " call links");
}

}  // namespace app
