/*
 * Runs the walkthrough against test doubles and gives a test the hands of a user: it finds the
 * current card, types into its field and clicks its buttons. A test calls install() to put the
 * environment in place, then show() to go through the manager, or present() to show a single card
 * in a presenter of its own. The helpers that read or operate a card go through presenter(), so
 * they work the same in both cases. Alerts and contact requests are recorded in members for the
 * test to check.
 */
#pragma once
// The walkthrough over a service object of the HTTPS test PBX, a recording
// SIP layer, a window on Qt's offscreen platform and the hand-pumped main
// queue on its fake clock.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <memory>

#include "RecordingSIPLink.h"
#include "RestServiceFixture.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "uikit/OffscreenApp.h"

namespace apptest {

inline QString q(const std::string& text) { return QString::fromStdString(text); }

class WalkThroughFixture : public RestServiceFixture {
protected:
    void SetUp() override {
        // The application object has to exist before any QWidget is made, so it comes ahead of the
        // base set-up and the window.
        uikit::OffscreenApp::instance();
        RestServiceFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }
    void TearDown() override {
        // The environment goes first because its callbacks capture this fixture. The window then
        // takes its child presenter with it, and deferred deletes run before the service is torn
        // down.
        app::WalkThroughManager::installEnvironment({});
        window.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RestServiceFixture::TearDown();
    }
    void adjust(app::ServiceEnvironment& env) override {
        env.sipLink = link;
        env.desktopBuild = desktop;
        env.applicationState = [] { return platform::AppState::active; };
        env.deviceName = [] { return std::string("ThinkStation"); };
    }
    // Installs the walkthrough's environment over `service` (changed by `change`).
    void install(const std::function<void(app::WalkThroughEnvironment&)>& change = {}) {
        app::WalkThroughEnvironment env;
        // The callbacks read the members at each call, so a test may change `service` or
        // `contacts` after install(). `desktop` below is copied once and must be set before.
        env.service = [this] { return service; };
        env.now = [this] { return now.load(); };
        // Background work runs inline, so its effects are there when the call returns.
        env.background = [](std::function<void()> work) { work(); };
        env.desktop = desktop;
        env.contactsAuthorization = [this] { return contacts; };
        env.requestContacts = [this](std::function<void()> answered) {
            ++contactRequests;
            // The status changes before the answer, so code run by the callback already sees the
            // access as granted.
            contacts = framework::CNAuthorizationStatus::authorized;
            answered();
        };
        env.showErrorAlert = [this](QWidget*, const std::string& message, std::function<void()> ok) {
            alerts.push_back(message);
            // The alert stays open until the test calls alertOK, and a later alert replaces the
            // stored handler.
            alertOK = std::move(ok);
        };
        env.makeIPDefaultOnActivate = true;
        // The start sequence ends at once unless a test gives its own steps.
        auto quick = [](std::function<void()> done) { done(); };
        env.startSteps = {quick, quick, quick, quick, quick, quick, quick, quick, quick, {}};
        // Runs last, so a test can override any default set above.
        if (change) change(env);
        app::WalkThroughManager::installEnvironment(std::move(env));
    }
    // Shows the walkthrough above the window; true when a card was shown.
    bool show() {
        // Empty means not answered yet, which keeps a reported false apart from no report. A
        // timeout fails the test and returns false.
        std::optional<bool> shown;
        app::WalkThroughManager::_showWalkThrough(window.get(), [&shown](bool value) { shown = value; });
        EXPECT_TRUE(waitFor([&shown] { return shown.has_value(); }));
        return shown.value_or(false);
    }
    uikit::CardPagePresenter* presenter() const {
        // A presenter made by present() takes precedence over the manager's.
        return own ? own : app::WalkThroughManager::currentPagePresenter();
    }
    // Shows `root` in a presenter of the test's own.
    uikit::CardPagePresenter* present(std::shared_ptr<uikit::CardPageItem> root) {
        own = new uikit::CardPagePresenter(std::move(root));
        own->showBulletin(window.get());
        return own;
    }
    std::shared_ptr<uikit::CardPageItem> card() const {
        auto* p = presenter();
        // A dismissed presenter counts as showing no card, even while the object still exists.
        return p && !p->isDismissed() ? p->currentItem() : nullptr;
    }
    // Without a card the title is a null string, which compares equal to an empty one.
    QString cardTitle() const { return card() ? card()->title : QString(); }
    // Waits until the current card has `title`.
    bool waitForCard(const QString& title) {
        return waitFor([&] {
            // Qt's events are run on each poll, since a card change may depend on them.
            QApplication::processEvents();
            return cardTitle() == title;
        });
    }
    QLineEdit* field() const {
        auto* text = dynamic_cast<app::TextFieldBulletinPage*>(card().get());
        return text ? text->textField() : nullptr;
    }
    void type(const QString& text) {
        // A failed assertion leaves only this helper, and the test body goes on.
        ASSERT_NE(field(), nullptr);
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }
    // Call it only while field() is not null.
    void pressReturn() { QTest::keyClick(field(), Qt::Key_Return); }
    void tapAction() {
        ASSERT_TRUE(card() && card()->actionButton());
        QTest::mouseClick(card()->actionButton(), Qt::LeftButton);
    }
    void tapAlternative() {
        ASSERT_TRUE(card() && card()->alternativeButton());
        QTest::mouseClick(card()->alternativeButton(), Qt::LeftButton);
    }

    bool desktop = true;
    std::unique_ptr<QWidget> window;
    uikit::CardPagePresenter* own = nullptr;  // a child of the window
    std::shared_ptr<RecordingSIPLink> link = std::make_shared<RecordingSIPLink>();
    framework::CNAuthorizationStatus contacts = framework::CNAuthorizationStatus::authorized;
    int contactRequests = 0;
    std::vector<std::string> alerts;
    std::function<void()> alertOK;
};

}  // namespace apptest
