// The dial requests' waiting screen as the program makes it, offscreen: the
// indicator over the requesting screen while the call request is open, and
// gone after the request's success, its failure and an alert.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "SceneTestSupport.h"
#include "app/ViewController/ProgramDialWaitingScreen.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ViewController.h"

namespace {

// Keeps each call request open until the test completes it.
struct HeldCallRequests final : app::OutgoingCallSIPLink {
    void registerIfNotRegistered() override {}
    // Answers at once, so code that waits for registration goes straight on to placing the call.
    bool waitForRegistration(double) override { return true; }
    void ensureDefaultAccountHasRegistration(double) override {}
    void initiateCall(const std::string&, std::optional<sip::UUID>,
                      std::function<void(sip::Result<CallPtr>)> completion) override {
        // Stored and not called, so the request has no outcome yet. Entries stay in the list after
        // use, so back() means the newest request.
        held.push_back(std::move(completion));
    }
    std::optional<std::string> internalNumber() override { return std::nullopt; }
    void initiateCTICallToNumber(const std::string&, bool) override {}
    std::vector<std::function<void(sip::Result<CallPtr>)>> held;
};

struct CountedAlerts final : app::AlertPresenterLink {
    void present(app::AlertModel, const std::string&, bool) override { ++shown; }
    void openAppSettings() override {}
    int shown = 0;
};

class DialWaitingScreenOffscreen : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        // Static, because the environment variable goes on naming this folder after the function
        // returns.
        static auto folder = testsupport::TempDir::create("dialwaiting");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    void SetUp() override {
        apptest::SceneFixture::SetUp();
        screen.resize(500, 400);
        screen.show();
        outgoing.sip = requests;
        outgoing.alerts = alerts;
        // Both links are set before the environment is handed over. The tests then call through
        // outgoing and not through requests or alerts directly, as that is the route being
        // watched.
        waiting->watch(outgoing);
    }
    void settle() {
        // Deferred deletions are sent explicitly because plain event processing outside an event
        // loop leaves them pending. Several rounds let work posted by one round finish in the
        // next.
        for (int i = 0; i < 3; ++i) {
            drain();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    bool overlayShown() const {
        // The cast gives null both for no presented screen and for one of another type, so either
        // counts as not shown.
        return qobject_cast<app::ModalActivityIndicatorViewController*>(screen.presentedViewController()) != nullptr;
    }
    // What the outgoing calls do with a request: place it through their link.
    void request() {
        // Shown before the request is placed. The completion passed below does nothing, so a
        // change on screen after an outcome cannot come from it.
        waiting->show(screen);
        outgoing.sip->initiateCall("201", std::nullopt, [](sip::Result<std::shared_ptr<sip::Call>>) {});
        settle();
    }

    // Declared first and so destroyed last, after the waiting screen that is shown over it.
    uikit::ViewController screen;
    std::shared_ptr<HeldCallRequests> requests = std::make_shared<HeldCallRequests>();
    std::shared_ptr<CountedAlerts> alerts = std::make_shared<CountedAlerts>();
    std::shared_ptr<app::DialWaitingScreen> waiting = app::makeProgramDialWaitingScreen(qvlogging::Logger::create("dial-waiting"));
    app::OutgoingCallManager::Environment outgoing;
};

TEST_F(DialWaitingScreenOffscreen, ShownWhileTheRequestRunsGoneOnSuccessFailureAndAlert) {
    request();
    EXPECT_TRUE(overlayShown());
    EXPECT_TRUE(waiting->isShown());
    requests->held.back()(sip::Result<std::shared_ptr<sip::Call>>::failure(sip::SIPError::pjError(503)));
    settle();
    EXPECT_FALSE(overlayShown()) << "failure";
    EXPECT_FALSE(waiting->isShown());

    request();
    ASSERT_TRUE(overlayShown());
    requests->held.back()(sip::Result<std::shared_ptr<sip::Call>>::success(nullptr));  // the call is placed
    settle();
    EXPECT_FALSE(overlayShown()) << "success";

    // No request is placed this time, so the alert alone has to take the overlay away.
    waiting->show(screen);
    settle();
    ASSERT_TRUE(overlayShown());
    outgoing.alerts->present(app::AlertModel{"t", "m", {}}, "tag", true);
    settle();
    EXPECT_FALSE(overlayShown()) << "alert";
    // The alert still reached the presenter behind the watched link, and just once.
    EXPECT_EQ(alerts->shown, 1);
}

TEST_F(DialWaitingScreenOffscreen, ARequestWithoutOutcomeLosesItsScreenAfterFourteenSeconds) {
    request();
    ASSERT_TRUE(overlayShown());
    // The request stays held without an outcome. 13,900 ms is just under the limit; the 200 ms
    // below bring the total to 14,100 ms, just past it.
    drainer->advance(std::chrono::milliseconds(13900));
    settle();
    EXPECT_TRUE(overlayShown());
    drainer->advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(overlayShown());
    EXPECT_FALSE(waiting->isShown());
}

}  // namespace
