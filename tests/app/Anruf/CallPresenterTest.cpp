// The main window's call presenter offscreen over a call-handling model of
// its own: showing and closing the call window by the presentation state,
// the waiting overlay of an outgoing call (progress text, closing), and the
// error alert, which a second main window does not show again.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include "CallControlFakes.h"
#include "app/ViewController/CallPresenterViewController.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/L10n/L10n.h"
#include "uikit/OffscreenApp.h"

namespace {

using Presentation = app::CallPresentationState;
using Progress = app::OutgoingCallProgress;

class CallPresenter : public testing::Test {
protected:
    void SetUp() override { uikit::OffscreenApp::instance(); }
    void TearDown() override {
        windows.clear();
        drainer.drain();
    }
    // A main window: the presenter around a content controller.
    app::CallPresenterViewController* makeWindow() {
        auto window = std::make_unique<QWidget>();
        content = new uikit::ViewController;
        app::CallPresenterViewController::Services services;
        services.model = model;
        services.openCallScene = [this] { events.push_back("open"); };
        services.closeCallScene = [this] { events.push_back("close"); };
        services.showCallProgress = [this] { return showProgress; };
        auto* presenter = new app::CallPresenterViewController(content, services, window.get());
        presenter->resize(600, 400);
        window->resize(600, 400);
        window->show();
        presenter->show();
        drainer.drain();
        windows.push_back(std::move(window));
        return presenter;
    }
    // The waiting overlay an outgoing call puts up, as the dial road presents it.
    app::ModalActivityIndicatorViewController* showIndicator() {
        auto* indicator = new app::ModalActivityIndicatorViewController;
        app::ModalActivityIndicatorViewController::present(*content, indicator);
        drainer.drain();
        return indicator;
    }
    std::vector<QMessageBox*> alerts() {
        std::vector<QMessageBox*> shown;
        for (const auto& window : windows)
            for (auto* box : window->findChildren<QMessageBox*>(QStringLiteral("callErrorAlert")))
                if (box->isVisible()) shown.push_back(box);
        return shown;
    }

    uikit::MainQueueDrainer drainer;
    std::shared_ptr<app::CallHandlingViewModel> model =
        std::make_shared<app::CallHandlingViewModel>(std::make_shared<apptest::FakeCallManagerLink>());
    std::vector<std::unique_ptr<QWidget>> windows;
    uikit::ViewController* content = nullptr;
    std::vector<std::string> events;
    bool showProgress = false;
};

// Asked to show while the overlay is up: the overlay goes first, then the
// call window opens and the state records it; asked to hide: every call
// window closes and the state records that. The status bar stays at 0.
TEST_F(CallPresenter, ShowsAndClosesTheCallWindowByThePresentationState) {
    auto* presenter = makeWindow();
    EXPECT_EQ(presenter->statusBarViewButton()->height(), 0);
    EXPECT_FALSE(presenter->statusBarViewButton()->isVisible());
    QPointer<app::ModalActivityIndicatorViewController> indicator(showIndicator());
    ASSERT_EQ(presenter->findActivityIndicator(), indicator.data());
    model->presentationState.send(Presentation::callViewShouldBeShown);
    EXPECT_TRUE(events.empty()) << "not while the overlay is up";
    drainer.drain();
    EXPECT_EQ(presenter->findActivityIndicator(), nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"open"});
    EXPECT_EQ(model->presentationState.value(), Presentation::callViewIsShown);

    model->presentationState.send(Presentation::callViewShouldNotBeShown);
    drainer.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(model->presentationState.value(), Presentation::callviewIsNotShown);

    // The status bar, when clicked, asks for the call view again.
    presenter->showStatusBar(true);
    EXPECT_EQ(presenter->statusBarViewButton()->height(), 80);
    QTest::mouseClick(presenter->statusBarViewButton(), Qt::LeftButton);
    drainer.drain();
    EXPECT_EQ(events.back(), "open");
    EXPECT_EQ(model->presentationState.value(), Presentation::callViewIsShown);
}

// The overlay's line follows the progress (empty with the setting off);
// a created call closes the overlay without an alert.
TEST_F(CallPresenter, TheOverlayShowsTheProgressAndClosesWhenTheCallExists) {
    makeWindow();
    auto* indicator = showIndicator();
    model->currentProgress.send({Progress::Kind::waitingForAudio});
    drainer.drain();
    EXPECT_EQ(indicator->label()->text(), "");
    showProgress = true;
    model->currentProgress.send({Progress::Kind::waitingForAudio});
    drainer.drain();
    EXPECT_EQ(indicator->label()->text(), "Prüfe Audio");
    model->currentProgress.send(Progress::error(12));
    drainer.drain();
    EXPECT_EQ(indicator->label()->text(), "E: 2");
    QPointer<app::ModalActivityIndicatorViewController> watched(indicator);
    model->currentProgress.send({Progress::Kind::callCreated});
    drainer.drain();
    EXPECT_TRUE(!watched || !watched->isVisible());
    EXPECT_TRUE(alerts().empty());
}

// An error closes the overlay, then shows once in an alert; a second main
// window made later shows nothing, and the duration title follows the record.
TEST_F(CallPresenter, AnErrorShowsOnceAndNotAgainInASecondWindow) {
    auto* first = makeWindow();
    showIndicator();
    model->lastCallErrorMessage.send(std::string("The call could not be started."));
    drainer.drain();
    EXPECT_EQ(first->findActivityIndicator(), nullptr);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts().front()->windowTitle().toStdString(), framework::L10n::error());
    EXPECT_EQ(alerts().front()->text(), "The call could not be started.");
    EXPECT_EQ(model->lastCallErrorMessage.value(), std::nullopt);
    alerts().front()->buttons().front()->click();
    drainer.drain();
    EXPECT_TRUE(alerts().empty());

    makeWindow();
    drainer.drain();
    EXPECT_TRUE(alerts().empty()) << "the second window shows the old error again";

    auto state = model->state.value();
    state.durationLabel = "01:05";
    model->state.send(state);
    drainer.drain();
    EXPECT_EQ(first->statusBarViewButton()->text().toStdString(), framework::L10n::callJumpLabel("01:05"));
}

}  // namespace
