/*
 * Wraps a content controller with a bar button above it and translates the call model's published
 * state into windows, alerts and label text. Requests to show or hide the call view arrive through
 * the model's presentation state, are carried out by the scene callbacks in the services, and are
 * confirmed by sending the resulting state back to the same model. Waiting overlays are found by
 * walking the controller tree, and must be gone before the call view or an error alert is shown.
 * Work that finds itself off the main thread, or that has just closed an overlay, queues itself on
 * the main queue and starts over.
 */
#include "app/ViewController/CallPresenterViewController.h"

#include <QVBoxLayout>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

qvlogging::Logger& presenterLog() { return *qvlogging::LoggerProvider::shared(); }
// Function and line come from the caller, because __LINE__ written in here would give this
// helper's line for every log entry.
qvlogging::LogSource presenterSource(const char* function, int line) {
    return {function, "CallPresenterViewController", line};
}

// The controller presenting a waiting overlay still on screen, at or below `controller`.
uikit::ViewController* indicatorPresenterBelow(uikit::ViewController* controller) {
    // Ends the recursion: the search below passes on presented controllers that may be null.
    if (!controller) return nullptr;
    auto* shown = qobject_cast<ModalActivityIndicatorViewController*>(controller->presentedViewController());
    // Returns the presenter and not the overlay, since dismissing goes through the presenter. An
    // overlay that is no longer visible does not count, so the search goes on past it.
    if (shown && shown->isVisible()) return controller;
    for (auto* child : controller->childViewControllers())
        if (auto* found = indicatorPresenterBelow(child)) return found;
    // Reached when neither this controller nor its children present a visible overlay; something
    // presented here may itself be presenting one, so the walk follows that chain.
    return indicatorPresenterBelow(controller->presentedViewController());
}

// Closes the overlay through its presenter; false when none is up.
bool closeIndicator(uikit::ViewController* root) {
    auto* presenter = indicatorPresenterBelow(root);
    if (!presenter) return false;
    presenter->dismiss();
    return true;
}

}  // namespace

// Any service left empty gets the app's own implementation, so the rest of the class can call all
// four without checking them.
CallPresenterViewController::CallPresenterViewController(uikit::ViewController* content, Services services, QWidget* parent)
    : uikit::ViewController(parent), services_(std::move(services)), content_(content),
      statusBarViewButton_(new QPushButton(this)) {
    if (!services_.model) services_.model = CallHandlingViewModel::shared();
    if (!services_.openCallScene) services_.openCallScene = [] { SceneCoordinator::openCallScene(); };
    if (!services_.closeCallScene) services_.closeCallScene = [] { SceneCoordinator::closeCallScene(); };
    if (!services_.showCallProgress)
        services_.showCallProgress = [] { return framework::SharedDefaults::shared().exp_ShowCallProgress.wrappedValue(); };
    statusBarViewButton_->setObjectName(QStringLiteral("statusBarViewButton"));
    statusBarViewButton_->setFlat(true);
    statusBarViewButton_->setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::footnote)));
    // The title sits below the status bar's own height.
    statusBarViewButton_->setStyleSheet(QStringLiteral("QPushButton { padding-top: %1px; border: none; }").arg(statusBarHeight));
    connect(statusBarViewButton_, &QPushButton::clicked, this, [this] { dismissStatusBarInCall(); });
    // The theme callback captures a guarded pointer instead of `this`: once the button is
    // destroyed the pointer reads null and a later theme change does nothing.
    QPointer<QPushButton> button(statusBarViewButton_);
    themeObservationTokens_.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        [button](const framework::ThemeRef& theme) {
            if (!button || !theme) return;
            QPalette palette = button->palette();
            palette.setColor(QPalette::Button, uikit::toQColor(theme->callButtonBackgroundColor()));
            button->setPalette(palette);
            button->setAutoFillBackground(true);
        }));
    // Parenting here gives the content an owner even if the view is never loaded; it joins the
    // child controllers only in viewDidLoad.
    if (content_) content_->setParent(this);
}

CallPresenterViewController::~CallPresenterViewController() = default;

void CallPresenterViewController::viewDidLoad() {
    // Without content there is no layout, and the model is not observed either.
    if (!content_) return;
    addChild(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(statusBarViewButton_);
    // The stretch of 1 gives the content all the height the bar leaves, which is the full height
    // while the bar is fixed at 0.
    layout->addWidget(content_, 1);
    statusBarViewButton_->setFixedHeight(0);
    content_->show();
    content_->didMove(this);
    setupStatusBarObservations();
}

void CallPresenterViewController::setupStatusBarObservations() {
    platform::MainQueue::async(whileWidgetLives(this, [](CallPresenterViewController& presenter) {
        presenter.statusBarViewButton_->hide();
        presenter.statusBarViewButton_->setFixedHeight(0);
    }));
    auto model = services_.model;
    // Only a changed duration label gets through, so other state changes do not touch the button.
    // The handler ignores the delivered string and reads the model again, so it shows the label
    // current at delivery.
    tokens_.push_back(model->state.publisher()
                          .map([](const CallHandlingViewModel::State& state) { return state.durationLabel; })
                          .removeDuplicates()
                          .receiveOnMain()
                          .subscribe(whileWidgetLives(this, [model](CallPresenterViewController& presenter, const std::string&) {
                              presenter.statusBarViewButton_->setText(QString::fromStdString(
                                  framework::L10n::callJumpLabel(model->state.value().durationLabel)));
                          })));
    // No hop to the main queue here; the present and dismiss methods check the thread themselves.
    // The two confirming states match neither branch, so sending them back ends the exchange
    // instead of looping.
    tokens_.push_back(model->presentationState.subscribe(whileWidgetLives(this, [model](CallPresenterViewController& presenter,
                                                                                        CallPresentationState state) {
        presenterLog().info("New Presentation State " + caseName(state), presenterSource("setupStatusBarObservations()", __LINE__));
        if (state == CallPresentationState::callViewShouldBeShown) {
            presenter.presentCallViewController([model] {
                presenterLog().info("CVPS: presentation completion", presenterSource("setupStatusBarObservations()", __LINE__));
                // The completion can run while callViewShouldBeShown is still being delivered, so
                // the confirmation is queued rather than sent from inside that delivery.
                platform::MainQueue::async([model] {
                    presenterLog().info("CVPS: set to callViewIsShown", presenterSource("setupStatusBarObservations()", __LINE__));
                    model->presentationState.send(CallPresentationState::callViewIsShown);
                });
            });
        } else if (state == CallPresentationState::callViewShouldNotBeShown) {
            presenter.dismissCallView([model] {
                presenterLog().info("CVPS: completion of dismiss", presenterSource("setupStatusBarObservations()", __LINE__));
                platform::MainQueue::async([model] {
                    presenterLog().info("CVPS: set to callviewIsNotShown", presenterSource("setupStatusBarObservations()", __LINE__));
                    model->presentationState.send(CallPresentationState::callviewIsNotShown);
                });
            });
        }
    })));
    // Shown once: the text is cleared from the model, so a later window does
    // not show the same error again.
    tokens_.push_back(model->lastCallErrorMessage.publisher().receiveOnMain().subscribe(
        whileWidgetLives(this, [model](CallPresenterViewController& presenter, const std::optional<std::string>& message) {
            // Clearing the message below publishes again with no value; this return stops that
            // second delivery.
            if (!message) return;
            presenter.showErrorAlert(*message);
            model->lastCallErrorMessage.send(std::nullopt);
        })));
    auto update = whileWidgetLives(this, [](CallPresenterViewController& presenter) { presenter.updateProgress(); });
    tokens_.push_back(model->currentProgress.subscribe([update](const OutgoingCallProgress& progress) {
        presenterLog().info("Call Init Progress: " + caseName(progress), presenterSource("setupStatusBarObservations()", __LINE__));
        // The queued update takes no progress value: it reads the model when it runs, so several
        // queued updates all show the latest step.
        platform::MainQueue::async(update);
    }));
}

void CallPresenterViewController::updateProgress() {
    const auto progress = services_.model->currentProgress.value();
    // A created call ends the waiting, so the overlay is closed rather than relabelled.
    if (progress.kind == OutgoingCallProgress::Kind::callCreated) {
        closeIndicator(this);
        return;
    }
    auto* indicator = findActivityIndicator();
    if (!indicator) return;
    // With call progress switched off the label is emptied, which also removes text set earlier.
    indicator->label()->setText(services_.showCallProgress() ? QString::fromStdString(progressText(progress)) : QString());
}

ModalActivityIndicatorViewController* CallPresenterViewController::findActivityIndicator() const {
    auto* presenter = indicatorPresenterBelow(const_cast<CallPresenterViewController*>(this));
    return presenter ? qobject_cast<ModalActivityIndicatorViewController*>(presenter->presentedViewController()) : nullptr;
}

void CallPresenterViewController::showErrorAlert(const std::string& message) {
    // The reference capture is fine because `later` is only called before this method returns; the
    // queued closure holds its own copy of the message.
    auto later = [this, &message] {
        platform::MainQueue::async(
            whileWidgetLives(this, [message](CallPresenterViewController& presenter) { presenter.showErrorAlert(message); }));
    };
    // With an overlay up, the first pass closes it and queues a second, which opens the alert if
    // no visible overlay is left. Off the main thread the short circuit keeps the overlay from
    // being touched.
    if (!platform::MainQueue::isMainThread() || closeIndicator(this)) return later();
    auto* alert = new QMessageBox(QMessageBox::Warning, QString::fromStdString(framework::L10n::error()),
                                  QString::fromStdString(message), QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("callErrorAlert"));
    // Plain text keeps markup characters in a message from being interpreted.
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(QString::fromStdString(framework::L10n::ok()), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    errorAlert_ = alert;
    // Returns at once instead of waiting for the user; the box deletes itself when closed.
    alert->open();
}

void CallPresenterViewController::presentCallViewController(std::function<void()> completion) {
    auto later = [this, &completion] {
        platform::MainQueue::async(whileWidgetLives(
            this, [completion](CallPresenterViewController& presenter) { presenter.presentCallViewController(completion); }));
    };
    if (!platform::MainQueue::isMainThread()) {
        presenterLog().info("CVPS: Change Thread.", presenterSource("presentCallViewController(animated:completion:)", __LINE__));
        return later();
    }
    // Same retry as for the error alert. The completion travels with the queued call, so it runs
    // only after the scene callback has been called.
    if (closeIndicator(this)) return later();
    // The desktop's call view is a window of its own.
    services_.openCallScene();
    if (completion) completion();
}

// Unlike presenting, this leaves a waiting overlay alone and retries only to change thread.
void CallPresenterViewController::dismissCallView(std::function<void()> completion) {
    if (!platform::MainQueue::isMainThread()) {
        presenterLog().info("CVPS: Change Thread", presenterSource("dismissCallView(animated:completion:)", __LINE__));
        platform::MainQueue::async(
            whileWidgetLives(this, [completion](CallPresenterViewController& presenter) { presenter.dismissCallView(completion); }));
        return;
    }
    services_.closeCallScene();
    if (completion) completion();
}

void CallPresenterViewController::showStatusBar(bool show) {
    statusBarViewButton_->setVisible(show);
    // The height changes along with the visibility, so a hidden bar is also fixed at 0.
    statusBarViewButton_->setFixedHeight(show ? labelHeight + statusBarHeight : 0);
}

void CallPresenterViewController::dismissStatusBarInCall() {
    // Only asks for the call view; the presentation state subscription does the opening, so a
    // click takes the same path as a request from the model.
    services_.model->presentationState.send(CallPresentationState::callViewShouldBeShown);
}

}  // namespace app
