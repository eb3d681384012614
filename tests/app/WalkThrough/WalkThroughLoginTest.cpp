// The walkthrough's login cards and SIP step, typed with QTest against the
// HTTPS test PBX.

#include <QToolButton>

#include "WalkThroughFixture.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/WalkThrough/SIPAccountSelectoinBulletinPage.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/L10n/L10n.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestCa.h"

namespace {

using app::WalkThroughManager;
using apptest::pbxRequestsTo;
using apptest::route;
using apptest::serverHost;
using framework::L10n;

using apptest::q;

using apptest::kAuthInfo;

// Runs the login from typed text to its effects: the card on top, the requests the test PBX
// received, the keychain, the settings and the log. The helpers build on one another,
// toPasswordCard starting with toUsernameCard, which starts logged out, so a test calls one of
// them and continues from the card it reached. PBX answers are set with route before the step that
// asks for them. Where a step ends in a card with the same title as the one before, tests take
// card() first and hand it to waitForNewCard, which tells the two apart by identity.
class WalkThroughLogin : public apptest::WalkThroughFixture {
protected:
    void SetUp() override {
        WalkThroughFixture::SetUp();
        // Leaves the crash question open, so the chain has a crash card to stop at. The tests that
        // wait for that card after login or SIP would find none if the setting were already
        // decided.
        settings->appCenterCrashSetting.setWrappedValue(framework::CrashSendSetting::undecided);
    }
    // A logged-out start at the user-name card; the edition's server is `server`.
    void toUsernameCard(const std::string& server) {
        start(false);
        install([server](app::WalkThroughEnvironment& env) { env.defaultServer = server; });
        ASSERT_TRUE(show());
        // Leaves the welcome card, which a logged-out start shows first.
        tapAction();
        ASSERT_EQ(cardTitle(), q(L10n::pleaseInsertUsername()));
    }
    // From the user-name card to the password card at the test PBX.
    void toPasswordCard() {
        // Making the test PBX the edition's server lets the server card offer it on its button, so
        // one tap accepts it and no address is typed.
        toUsernameCard(serverHost());
        type("ann");
        pressReturn();
        ASSERT_EQ(cardTitle(), q(L10n::chooseServerMessageText()));
        EXPECT_EQ(card()->actionButton()->text(), q(serverHost()));
        tapAction();
        ASSERT_EQ(cardTitle(), q(L10n::pleaseInsertPassword()));
    }
    // Waits for a new card of `title` after `previous`.
    bool waitForNewCard(const std::shared_ptr<uikit::CardPageItem>& previous, const QString& title) {
        // A failed attempt brings up another card with the same title, so a wait on the title
        // alone would succeed at once on the old card. The caller's shared pointer keeps that old
        // card alive, so a new one cannot take its address and pass for it.
        return waitFor([&] {
            QApplication::processEvents();
            // The null test comes first because the top card may be missing while one replaces
            // another.
            return card() && card() != previous && cardTitle() == title;
        });
    }
    // The attributed text wins when it is set. It holds HTML, which is why callers escape the
    // expected text before searching in it; the plain text is the fallback.
    QString description() const {
        return card()->attributedDescriptionText ? *card()->attributedDescriptionText : card()->descriptionText;
    }
};

TEST_F(WalkThroughLogin, UserNameCard) {
    toUsernameCard("pbx.default.test");
    auto first = card();
    tapAction();  // empty
    // Same pointer, so the empty entry neither moved on nor rebuilt the card.
    EXPECT_EQ(card(), first);
    ASSERT_TRUE(first->descriptionColor());
    EXPECT_EQ(first->descriptionLabel()->styleSheet().contains(first->descriptionColor()->name()), true);

    // Entered as a user name, this exact text opens the debug settings instead of the server card.
    type("BQOSZWF_Touv_MFIKC");
    pressReturn();
    ASSERT_NE(presenter()->presentedWidget(), nullptr) << "the debug settings screen";
    EXPECT_NE(presenter()->presentedWidget()->findChild<QWidget*>("SettingsDebugViewController"), nullptr);
    EXPECT_EQ(card(), first) << "and the user-name card stays";
    // One way out: the page's own Done, not a second Close of the sheet.
    EXPECT_EQ(presenter()->presentedWidget()->findChild<QPushButton*>("presentedClose"), nullptr);
    auto* done = presenter()->presentedWidget()->findChild<QToolButton*>("done");
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    // Objects released with deleteLater go when their deferred-delete event is delivered, which
    // plain event processing does not promise here. Delivering those events now, for every
    // receiver, settles the closing before the check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(presenter()->presentedWidget(), nullptr);

    // The card stayed, and typing appends to what its field holds, so the earlier text has to go
    // or "x" would be added to it.
    field()->clear();
    type("x");  // one character: the edition's server
    pressReturn();
    ASSERT_EQ(cardTitle(), q(L10n::chooseServerMessageText()));
    EXPECT_EQ(card()->actionButton()->text(), "pbx.default.test");
}

TEST_F(WalkThroughLogin, TypedServerIsCheckedWithoutSchemeButCarriedAsTyped) {
    toUsernameCard("pbx.default.test");
    type("ann");
    pressReturn();
    tapAlternative();  // change the server
    // Taken after the tap, because the server entry has the same title as the card it was opened
    // from.
    auto entry = card();
    ASSERT_EQ(cardTitle(), q(L10n::chooseServerMessageText()));

    type("localhost:1");  // nobody answers there
    pressReturn();
    ASSERT_TRUE(waitForNewCard(entry, q(L10n::chooseServerMessageText())));
    EXPECT_TRUE(card()->attributedDescriptionText.has_value()) << "the description in status red";

    entry = card();
    // Scheme and trailing slash are typed on purpose: the password card must repeat them
    // unchanged, while the check still has to reach the PBX.
    const std::string typed = "https://" + serverHost() + "/";
    type(q(typed));
    pressReturn();
    ASSERT_TRUE(waitForNewCard(entry, q(L10n::pleaseInsertPassword())));
    EXPECT_EQ(card()->descriptionText, q(L10n::subtitlePasswordInsert("ann", typed)));
    // The earlier address led nowhere, so a version request recorded at the PBX comes from the
    // second entry.
    EXPECT_FALSE(pbxRequestsTo("GET", "/api/version").empty());
}

TEST_F(WalkThroughLogin, ThreeWrongPasswordsAndOneGrantPerEntry) {
    ASSERT_TRUE(route("POST", "/oauth/token", 401, R"({"error":"invalid_grant"})"));
    toPasswordCard();
    // The first password card offers no way back; a refusal adds one, as checked after the loop.
    EXPECT_EQ(card()->alternativeButton(), nullptr);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Taken anew in every round, since each refusal puts up another card with the same title.
        auto before = card();
        type("wrong");
        pressReturn();
        tapAction();  // the same entry: no second grant
        ASSERT_TRUE(waitForNewCard(before, q(L10n::pleaseInsertPassword()))) << attempt;
        // The count is cumulative. After the second round it must be 2; if the extra tap sent its
        // entry again it would be 4.
        EXPECT_EQ(pbxRequestsTo("POST", "/oauth/token").size(), static_cast<std::size_t>(attempt));
    }
    EXPECT_TRUE(description().contains(q(L10n::usernameOrPasswordIncorrect())));
    EXPECT_TRUE(description().contains(q(L10n::subtitlePasswordInsert("ann", serverHost())).toHtmlEscaped()));
    ASSERT_NE(card()->alternativeButton(), nullptr);
    EXPECT_EQ(card()->alternativeButton()->text(), q(L10n::changeUsername()));
    // Three rounds with a Return and a tap are six triggers, but three entries, so the line is
    // logged three times.
    EXPECT_EQ(capture->count("Text Input Handler. Try Set Server"), 3);
}

// Each failure says what is wrong; only a refused login blames the password,
// and the others lead back to the server entry.
TEST_F(WalkThroughLogin, FailuresAreToldApartAndLeadBackToTheServer) {
    // Matters only for the last part, where the test PBX is finally reached; the hosts before it
    // fail earlier.
    ASSERT_TRUE(route("POST", "/oauth/token", 401, R"({"error":"invalid_grant"})"));
    auto foreignCa = testsupport::TestCa::create();
    ASSERT_TRUE(foreignCa);
    auto foreign = testsupport::RestTestServer::start(**foreignCa);  // a certificate nobody here trusts
    ASSERT_TRUE(foreign) << foreign.error();
    // Its certificate comes from the same CA as the PBX's, so the connection succeeds and the
    // failure rests on the content of the answer.
    auto web = testsupport::RestTestServer::start(*apptest::pbx().ca);  // trusted, but a web page
    ASSERT_TRUE(web) << web.error();
    ASSERT_TRUE((*web)->setRoute({"GET", std::string(apptest::kRestPrefix) + "/api/version", {}, 200,
                                  {{"Content-Type", "text/html"}}, "<html><body>Welcome</body></html>"}));
    auto hostOf = [](const testsupport::RestTestServer& server) {
        return "localhost:" + std::to_string(server.port());
    };

    // The edition's server does not answer: the password card says so.
    toUsernameCard("localhost:1");
    type("ann");
    pressReturn();
    // Accepting the edition's server leads straight to the password card without a wait, so a dead
    // server first shows when the password is sent.
    tapAction();
    ASSERT_EQ(cardTitle(), q(L10n::pleaseInsertPassword()));
    auto before = card();
    type("secret");
    pressReturn();
    ASSERT_TRUE(waitForNewCard(before, q(L10n::pleaseInsertPassword())));
    EXPECT_TRUE(description().contains(q(L10n::loginServerNoAnswer()).toHtmlEscaped())) << description().toStdString();
    EXPECT_FALSE(description().contains(q(L10n::usernameOrPasswordIncorrect())));
    ASSERT_NE(card()->alternativeButton(), nullptr);
    // The way back depends on the failure: no answer offers another server, a refused login offers
    // another user name.
    EXPECT_EQ(card()->alternativeButton()->text(), q(L10n::changeServer()));
    tapAlternative();
    ASSERT_EQ(cardTitle(), q(L10n::chooseServerMessageText()));

    struct Row {
        std::string host;
        std::string text;
    };
    // The rows fail for different reasons: the certificate, the content of the answer, and no
    // connection at all.
    const std::vector<Row> rows{{hostOf(**foreign), L10n::loginServerNotTrusted()},
                                {hostOf(**web), L10n::loginServerNotPbx()},
                                {"localhost:1", L10n::loginServerNoAnswer()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        // Each failure returns to the server entry under the same title, so the card to compare
        // with is read again for every row.
        before = card();
        type(q(row.host));
        pressReturn();
        ASSERT_TRUE(waitForNewCard(before, q(L10n::chooseServerMessageText())));
        EXPECT_TRUE(description().contains(q(row.text).toHtmlEscaped())) << description().toStdString();
    }

    // The test PBX refuses the password: that, and only that, blames it.
    before = card();
    type(q(serverHost()));
    pressReturn();
    ASSERT_TRUE(waitForNewCard(before, q(L10n::pleaseInsertPassword())));
    before = card();
    type("wrong");
    pressReturn();
    ASSERT_TRUE(waitForNewCard(before, q(L10n::pleaseInsertPassword())));
    EXPECT_TRUE(description().contains(q(L10n::usernameOrPasswordIncorrect())));
    ASSERT_NE(card()->alternativeButton(), nullptr);
    EXPECT_EQ(card()->alternativeButton()->text(), q(L10n::changeUsername()));
    // None of the failed attempts may leave a login in the keychain.
    EXPECT_EQ(keychain->restUserData(true), nullptr);
}

TEST_F(WalkThroughLogin, LoginActivatesSIPAndGoesOnToTheCrashCard) {
    ASSERT_TRUE(route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc1", "ref1")));
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, kAuthInfo));
    toPasswordCard();
    // The space makes the password easy to tell from other log text when the lines are searched
    // below.
    type("Sec ret");
    tapAction();
    // Nothing is tapped between the password and this card, so the SIP activation ran by itself.
    ASSERT_TRUE(waitForCard(q(L10n::crashReports())));
    EXPECT_TRUE(keychain->ipTelephonyActiveMac());
    EXPECT_TRUE(settings->didAskForSIP.wrappedValue());
    // Declining SIP leaves this same value, so it is the keychain flag above that tells the two
    // outcomes apart.
    EXPECT_EQ(preferences->integer("defaultCallType"), 3);
    EXPECT_EQ(link->addCount(), 1u) << "the desktop account was registered";
    EXPECT_EQ(capture->count("Will now check for DB Key"), 1);
    for (const auto& line : capture->lines()) {
        EXPECT_EQ(line.second.find("Sec ret"), std::string::npos) << line.second;
        // The colon matters: the expected line "Will now check for DB Key" has none and passes,
        // while a line that goes on to print a value after "DB Key:" fails.
        EXPECT_EQ(line.second.find("DB Key:"), std::string::npos) << line.second;
    }
}

TEST_F(WalkThroughLogin, ActiveTelephonySkipsTheSIPCard) {
    start(true);
    install();
    (void)keychain->setIpTelephonyActiveMac(true);
    // Null means there is no SIP card to show, as telephony is already active.
    EXPECT_EQ(WalkThroughManager::makeSIPPageOptional(true, true), nullptr);
    // The end of the login goes on to the permission and crash cards at once.
    present(std::make_shared<uikit::CardPageItem>("login"));
    WalkThroughManager::checkChatDatabaseKey(*card());
    ASSERT_TRUE(waitForCard(q(L10n::crashReports())));
    // Zero, against one after a fresh login: telephony that is already active is not registered
    // again.
    EXPECT_EQ(link->addCount(), 0u);
}

TEST_F(WalkThroughLogin, PasswordPromptAndLogoutConfirmation) {
    start(true);
    std::vector<std::optional<std::string>> logouts;
    install([&logouts](app::WalkThroughEnvironment& env) {
        // Records the user and reports completion at once, so the one-second wait checked further
        // down comes from the walkthrough and not from the logout.
        env.logout = [&logouts](bool deleteDB, std::optional<std::string> user, bool hasSession,
                                std::function<void()> done) {
            EXPECT_FALSE(deleteDB);
            EXPECT_FALSE(hasSession);
            logouts.push_back(user);
            done();
        };
    });
    struct Case {
        QString typed;
        std::optional<std::string> expected;
    };
    for (const auto& c : {Case{"", std::nullopt}, Case{"p", std::string("p")}}) {
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // password. An untouched field gives a set outer and an empty inner value, "p" gives both.
        std::optional<std::optional<std::string>> answer;
        WalkThroughManager::showWalkThroughForPassword(window.get(), [&answer](auto value) { answer = value; });
        ASSERT_TRUE(waitForCard(q(L10n::pleaseInsertPassword())));
        if (!c.typed.isEmpty()) type(c.typed);
        tapAction();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected);
        EXPECT_TRUE(presenter()->isDismissed());
    }

    std::optional<std::optional<std::string>> answer;
    WalkThroughManager::showWalkThroughForPassword(window.get(), [&answer](auto value) { answer = value; });
    ASSERT_TRUE(waitForCard(q(L10n::pleaseInsertPassword())));
    tapAlternative();
    ASSERT_EQ(cardTitle(), q(L10n::settingsLogout()));
    tapAction();
    // The list is shared with the two cases above, so a count of one also shows that entering a
    // password logged nobody out.
    EXPECT_EQ(logouts.size(), 1u);
    EXPECT_FALSE(answer) << "a second passes first";
    loop->advance(std::chrono::seconds(1));
    ASSERT_TRUE(answer);
    // Here the outer value is set and the inner one is empty: logging out ends the prompt without
    // a password.
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(presenter()->isDismissed());
}

// --- SIP step --------------------------------------------------------------------

TEST_F(WalkThroughLogin, ActivationWithoutLoginShowsTheAlertAndTheCardComesBackIdle) {
    start(false);
    install();
    // With true as the first argument the card starts the activation on its own, so no tap is
    // needed to reach the alert.
    present(WalkThroughManager::makeSIPPageOptional(true, true));
    ASSERT_TRUE(waitFor([this] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0], L10n::requestAccountFailure() + "\nUser Not Logged in");
    EXPECT_FALSE(keychain->ipTelephonyActiveMac());
    // A failed activation does not count as asked, so the question stays open.
    EXPECT_FALSE(settings->didAskForSIP.wrappedValue());
    auto before = card();
    alertOK();
    ASSERT_NE(card(), before);
    EXPECT_EQ(cardTitle(), q(L10n::sipPhone()));
    // Gives a self-starting card its chance to run; a second alert would show that it did.
    loop->runPending();
    EXPECT_EQ(alerts.size(), 1u) << "the card does not start by itself";
    EXPECT_FALSE(presenter()->isShowingActivityIndicator());
}

TEST_F(WalkThroughLogin, AuthInfoWithoutSIPDataAndDeclining) {
    // The chat data is filled in and just the SIP fields are empty, so the alert can be put down
    // to those.
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200,
                      R"({"attachmentServer":"files.example","customerId":12,"displayName":"Ann","imPassword":"chatpw",)"
                      R"("imServer":"chat.example","imUserName":"ann","sipPassword":"","sipServer":"",)"
                      R"("sipUserName":"","wsUrl":"wss://ws.example"})"));
    start(true);
    install();
    // With false first, the card waits for the tap that follows.
    present(WalkThroughManager::makeSIPPageOptional(false, true));
    tapAction();
    ASSERT_TRUE(waitFor([this] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0], L10n::requestAccountFailure() + "\nInvalid SIP-Data provided by Server");
    EXPECT_FALSE(keychain->ipTelephonyActiveMac());
    alertOK();
    ASSERT_EQ(cardTitle(), q(L10n::sipPhone()));
    tapAlternative();  // decline
    ASSERT_TRUE(waitFor([this] { return cardTitle() != q(L10n::sipPhone()); }));
    // Declining counts as an answer, unlike the failure before it, though telephony stays
    // inactive.
    EXPECT_TRUE(settings->didAskForSIP.wrappedValue());
    EXPECT_EQ(preferences->integer("defaultCallType"), 3);
    EXPECT_FALSE(keychain->ipTelephonyActiveMac());
}

class WalkThroughHandheld : public WalkThroughLogin {
protected:
    void SetUp() override {
        // Set before the base SetUp, so that the fixture is built with it.
        desktop = false;
        WalkThroughLogin::SetUp();
    }
    void adjust(app::ServiceEnvironment& env) override {
        WalkThroughLogin::adjust(env);
        env.automaticlyChoosableAccounts = "b";
    }
};

TEST_F(WalkThroughHandheld, AutomaticallySelectedAccountSkipsTheChoice) {
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200, "[]"));
    start(true);
    install();
    present(WalkThroughManager::makeSIPPageOptional(true, true));
    // The log line marks the moment the account was picked without asking; the next check makes
    // sure that no choice was offered.
    ASSERT_TRUE(waitFor([this] { return capture->count("from Auto-Selection: ") == 1; }));
    EXPECT_EQ(capture->count("Will Let User Choose between"), 0);
}

TEST_F(WalkThroughHandheld, AccountChoiceLeadsToTheRegistrationCard) {
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200,
                      R"([{"userName":"7a","userAgent":"Other"},{"userName":"7c","userAgent":"Other2"}])"));
    start(true);
    install();
    present(WalkThroughManager::makeSIPPageOptional(true, false));
    ASSERT_TRUE(waitForCard(q(L10n::walkthroughChooseAccountTitle())));
    // Continue stays disabled until an account is marked.
    EXPECT_FALSE(card()->actionButton()->isEnabled());
    auto* choice = dynamic_cast<app::SIPAccountSelectoinBulletinPage*>(card().get());
    ASSERT_NE(choice, nullptr);
    QTest::mouseClick((*choice->accountButtons)[1].data(), Qt::LeftButton);
    ASSERT_TRUE(choice->selectedSuffix);
    tapAction();
    // The expected line is built from the suffix the card reports, so it follows the choice
    // instead of fixing a letter here.
    EXPECT_EQ(capture->count("Will now select Account " +
                             std::string(framework::rawValue(*choice->selectedSuffix)) + " from User-Selection:"),
              1);
    // The registration card asks the PBX for the account's SIP data; this
    // server has none to give, so the step ends in the alert.
    ASSERT_TRUE(waitFor([this] { return !alerts.empty(); }));
    // rfind from position 0 is a starts-with test: the fixed heading must match, and the detail
    // after the line break is left open.
    EXPECT_EQ(alerts[0].rfind(L10n::requestAccountFailure() + "\n", 0), 0u);
    EXPECT_FALSE(settings->didAskForSIP.wrappedValue());
}

}  // namespace
