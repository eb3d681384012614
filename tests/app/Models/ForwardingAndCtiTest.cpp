// Call forwarding and CTI calls against the HTTPS test server: the rule
// mapping both ways, the API-version gate of the save, the logged-out
// lines, the forwarding screen's model (change, save, alerts), and the
// CTI call's alerts and request.

#include <nlohmann/json.hpp>

#include "RestServiceFixture.h"
#include "app/Models/Anruf/OutgoingCallManager.h"
#include "app/Util/Extensions/ProgramOutgoingCalls.h"
#include "app/Service/QVServiceManager/ServiceCTI.h"
#include "app/Service/QVServiceManager/ServiceForwarding.h"
#include "app/ViewModels/RedirectionEditorModel.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace {

using apptest::pbx;
using apptest::pbxRequestsTo;
using apptest::route;
using app::Redirection;
using Error = framework::QVServiceManagerError;

// The load (GET) and the save (POST) share this path, so the routes and the request look-ups below
// name the method as well.
constexpr const char* kRedirects = "/api/v1/dialplan/redirect-settings";
constexpr const char* kCti = "/api/v1/voip/cti-call";

// Stands in for the alert display and keeps what it was asked to present, in order. The two lists
// grow together under the mutex, so an index means the same alert in both.
struct ForwardingAlerts final : app::AlertPresenterLink {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> shown;  // title, message
    std::vector<std::string> tags;
    void present(app::AlertModel alert, const std::string& tag, bool allowReplace) override {
        std::lock_guard lock(mutex);
        shown.emplace_back(alert.title, alert.message);
        tags.push_back(tag + (allowReplace ? "" : " no-replace"));
    }
    void openAppSettings() override {}
    // Returns a copy made under the lock, so a test can poll it again and again while another
    // alert is being added.
    std::vector<std::pair<std::string, std::string>> alerts() {
        std::lock_guard lock(mutex);
        return shown;
    }
};

// Both counts run on through a whole test and are not reset. A wait therefore compares with the
// total so far, such as reloads == 2 after the second load.
struct RecordingScreen final : app::RedirectionScreenLink {
    int reloads = 0;
    int pops = 0;
    void reloadSections() override { ++reloads; }
    void popEditor() override { ++pops; }
};

// Builds one rule as the server would send it. Only the type, mode, seconds and presence of the
// mobile number vary; the busy action is always voicemail with an empty busy number, which the
// editor test later changes.
std::string ruleJson(const std::string& type, const std::string& mode, int seconds, bool withMobile = true) {
    nlohmann::json rule{{"action", "REDIRECT"},      {"actionBusy", "VOICEMAIL"}, {"mobileStatus", true},
                        {"mode", mode},              {"redirectSip", "0301"},     {"redirectSipBusy", ""},
                        {"type", type},              {"unaccessibleSeconds", seconds}};
    // Without the number the rule still says mobileStatus true, and that contradiction is what
    // makes it incomplete for the load.
    if (withMobile) rule["mobileNumber"] = "0170";
    return rule.dump();
}

class ForwardingAndCti : public apptest::RestServiceFixture {
protected:
    // The environment takes the pointer held at this moment. A test that wants fresh alerts has to
    // replace the member before it calls start.
    void adjust(app::ServiceEnvironment& env) override { env.alertPresenter = alerts; }
    // Two levels of success: the outer optional tells whether a result came at all, the inner one
    // whether the load succeeded. Tests check them in that order, as in "loaded && !*loaded" for a
    // failure that did arrive.
    std::optional<app::ServiceForwarding::RedirectionsResult> load() {
        return await<app::ServiceForwarding::RedirectionsResult>(
            [&](auto done) { service->forwarding().loadUmleitungen(std::move(done)); });
    }
    std::optional<app::QVServiceManager::ServiceResult> save(const std::vector<Redirection::Ptr>& rules) {
        return await<app::QVServiceManager::ServiceResult>([&](auto done) { service->forwarding().save(rules, std::move(done)); });
    }
    // The server's API version reaches the settings some time after start. A save is decided by
    // that value, so tests that depend on it wait here first.
    bool waitForVersion(std::int64_t version) {
        return waitFor([&] { return settings->restControllerManagerVersion.wrappedValue() == version; });
    }
    std::shared_ptr<ForwardingAlerts> alerts = std::make_shared<ForwardingAlerts>();
};

TEST_F(ForwardingAndCti, RulesMapBothWaysAndAnImmediateRuleGoesBackWithoutDelay) {
    start();
    // The save further down passes only with a high enough version, so the test must not go on
    // before the setting holds 9.
    ASSERT_TRUE(waitForVersion(9));
    // The immediate rule carries 20 seconds on purpose: a delay of 0 after loading can then come
    // only from its mode, not from the number.
    ASSERT_TRUE(route("GET", kRedirects, 200,
                      "[" + ruleJson("INTERNAL", "IMMEDIATE", 20) + "," + ruleJson("EXTERNAL", "SECONDS", 15) + "]"));
    auto loaded = load();
    ASSERT_TRUE(loaded && *loaded);
    const auto& rules = loaded->value();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules[0]->intern);
    EXPECT_EQ(rules[0]->actionDelay.delay, 0u) << "immediate wins over the seconds";
    EXPECT_EQ(rules[0]->action, Redirection::Action::toPhoneNumber);
    EXPECT_EQ(rules[0]->busyAction, Redirection::Action::voicemail);
    EXPECT_EQ(rules[0]->paralellCallPhoneNumber, "0170");
    EXPECT_FALSE(rules[1]->intern);
    EXPECT_EQ(rules[1]->actionDelay.delay, 15u);

    ASSERT_TRUE(route("POST", kRedirects, 200, "[]"));
    // The loaded rules go back untouched, so what is posted shows the mapping alone: IMMEDIATE
    // with 20 becomes delay 0 and is sent as 0 seconds, while SECONDS with 15 stays 15.
    auto saved = save(rules);
    ASSERT_TRUE(saved && *saved);
    const auto sent = pbxRequestsTo("POST", kRedirects);
    ASSERT_EQ(sent.size(), 1u);
    // The save wraps its rules in a "settings" object, whereas the load's answer is a bare array.
    const auto body = nlohmann::json::parse(sent[0].body)["settings"];
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0]["unaccessibleSeconds"], 0);
    EXPECT_EQ(body[0]["type"], "INTERNAL");
    EXPECT_EQ(body[1]["type"], "EXTERNAL");
    EXPECT_EQ(body[1]["unaccessibleSeconds"], 15);
    EXPECT_EQ(body[0]["action"], "REDIRECT");
    EXPECT_EQ(body[0]["actionBusy"], "VOICEMAIL");
    // The mode is not sent back; an immediate rule is expressed by its 0 seconds alone.
    EXPECT_FALSE(body[0].contains("mode"));
}

TEST_F(ForwardingAndCti, IncompleteOrNegativeRulesFailTheWholeLoad) {
    start();
    // The first bad rule has an active parallel call without a number, the second a delay of -1.
    // Each is sent behind a valid rule, so the error shows that the good one is not returned by
    // itself.
    for (const auto& bad : {ruleJson("EXTERNAL", "SECONDS", 5, false), ruleJson("EXTERNAL", "SECONDS", -1)}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(route("GET", kRedirects, 200, "[" + ruleJson("INTERNAL", "SECONDS", 5) + "," + bad + "]"));
        auto loaded = load();
        ASSERT_TRUE(loaded && !*loaded);
        EXPECT_EQ(loaded->error().kind(), Error::Case::codingError);
    }
    // The log capture runs through the whole test, so one line from each of the two rounds makes
    // 2.
    EXPECT_EQ(capture->count("Missing Data in DialplanRedirectSettingResponseDTO"), 2);
    // A failing status is told apart from unusable data: it gives another error kind and its own
    // log line.
    ASSERT_TRUE(route("GET", kRedirects, 500, "{}"));
    auto failed = load();
    ASSERT_TRUE(failed && !*failed);
    EXPECT_EQ(failed->error().kind(), Error::Case::netServiceError);
    EXPECT_EQ(capture->count("NetServiceerror: "), 1);
}

TEST_F(ForwardingAndCti, VersionTwoServerReadsButRefusesTheSaveWithoutARequest) {
    // The route has to be in place before start, because that is when the version is asked for.
    ASSERT_TRUE(route("GET", "/api/version", 200, R"({"apiVersion":2,"buildInfos":"b","serverVersion":"5.1"})"));
    start();
    ASSERT_TRUE(waitForVersion(2));
    ASSERT_TRUE(route("GET", kRedirects, 200, "[" + ruleJson("EXTERNAL", "SECONDS", 5) + "]"));
    auto loaded = load();
    ASSERT_TRUE(loaded && *loaded);
    // These are the server's own rules, unchanged, so the refusal can only come from the version.
    auto saved = save(loaded->value());
    ASSERT_TRUE(saved && !*saved);
    EXPECT_EQ(saved->error().kind(), Error::Case::invalidServerVersion);
    EXPECT_EQ(capture->count("Invalid Server Version"), 1);
    // No POST route was set up either; the empty request list proves the version is checked before
    // anything goes out.
    EXPECT_TRUE(pbxRequestsTo("POST", kRedirects).empty());
}

TEST_F(ForwardingAndCti, LoggedOutLoadAndSaveLogTheirOwnLines) {
    start(false);
    auto loaded = load();
    ASSERT_TRUE(loaded && !*loaded);
    EXPECT_EQ(loaded->error().kind(), Error::Case::noUserData);
    // An empty list is enough here, since the missing user data decides the result.
    auto saved = save({});
    ASSERT_TRUE(saved && !*saved);
    EXPECT_EQ(saved->error().kind(), Error::Case::noUserData);
    EXPECT_EQ(capture->count("Cannot Load Umleitungen. No Valid User Data"), 1);
    EXPECT_EQ(capture->count("No Valid Credentials"), 1);
}

TEST_F(ForwardingAndCti, EditorModelSendsOnlyTheChangeTheServerIsAskedFor) {
    using Model = app::RedirectionEditorModel;
    // The test begins below version 3 to see the busy change refused, and later raises the stored
    // version to let changes through.
    ASSERT_TRUE(route("GET", "/api/version", 200, R"({"apiVersion":2,"buildInfos":"b","serverVersion":"5.1"})"));
    start();
    ASSERT_TRUE(waitForVersion(2));
    auto screen = std::make_shared<RecordingScreen>();
    Model model(service, screen, alerts);

    ASSERT_TRUE(route("GET", kRedirects, 500, "{}"));
    model.load();
    // A failed load refreshes the screen too, with an empty list, so the reload count is a usable
    // signal for both outcomes.
    ASSERT_TRUE(waitFor([&] { return screen->reloads == 1; }));
    EXPECT_TRUE(model.redirections.empty());
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0], std::make_pair(framework::L10n::error(), framework::L10n::redirectionLoadFailed()));

    // Two external rules: an editor opened on the second changes the second.
    ASSERT_TRUE(route("GET", kRedirects, 200,
                      "[" + ruleJson("INTERNAL", "SECONDS", 5) + "," + ruleJson("EXTERNAL", "SECONDS", 5) + "," +
                          ruleJson("EXTERNAL", "SECONDS", 20) + "]"));
    model.load();
    ASSERT_TRUE(waitFor([&] { return screen->reloads == 2; }));
    ASSERT_EQ(model.redirections.size(), 3u);

    // Below API version 3 the busy change is refused: only the version
    // alert, the editor stays, and the list keeps the server's rule.
    EXPECT_TRUE(model.apply(Model::CallChange{false, true, Redirection::Action::toPhoneNumber, std::string("99"),
                                              app::RedirectDelay{30}, 2}));
    // The change itself was complete, so apply returned true. That means only that it was taken up
    // for saving; the refusal follows later as the second alert.
    ASSERT_TRUE(waitFor([&] { return alerts->alerts().size() == 2; }));
    EXPECT_EQ(alerts->alerts()[1], std::make_pair(framework::L10n::error(),
                                                  framework::L10n::cannotSaveRedirectionWithThisServerversion()));
    // The edit was not written into the displayed list in advance: the rule at index 2 still has
    // the values it was loaded with.
    EXPECT_EQ(model.redirections[2]->busyAction, Redirection::Action::voicemail);
    EXPECT_EQ(model.redirections[2]->busyActionPhoneNumber, "");
    EXPECT_EQ(screen->pops, 0);

    // A number choice without a number is refused before anything is sent.
    const std::pair<const char*, bool> empties[] = {
        {"forward to no number", model.apply(Model::CallChange{true, false, Redirection::Action::toPhoneNumber,
                                                               std::string(""), std::nullopt, 0})},
        {"busy to no number", model.apply(Model::CallChange{false, true, Redirection::Action::toPhoneNumber,
                                                            std::nullopt, std::nullopt, 1})},
        {"parallel to no number", model.apply(Model::ParallelCallChange{true, std::string(""), true, 0})},
    };
    for (const auto& [name, accepted] : empties) EXPECT_FALSE(accepted) << name;
    // The three calls ran while the array was initialised. Their alerts are expected at once,
    // without a wait: 2 from before plus 3 makes 5.
    ASSERT_EQ(alerts->alerts().size(), 5u);
    EXPECT_EQ(alerts->alerts()[4], std::make_pair(framework::L10n::emptyNumberErrorTitle(),
                                                  framework::L10n::emptyNumberErrorMessage()));

    // On a version 3 server a parallel-call save sends that change alone:
    // the refused busy change is not part of it.
    settings->restControllerManagerVersion.setWrappedValue(3);
    ASSERT_TRUE(route("POST", kRedirects, 200, "[]"));
    // A missing number differs from an empty one: std::nullopt leaves the stored number alone,
    // while the empty string above was refused for an active parallel call.
    EXPECT_TRUE(model.apply(Model::ParallelCallChange{true, std::nullopt, false, 0}));
    ASSERT_TRUE(waitFor([&] { return screen->pops == 1; }));
    // Two loads and this accepted save make 3; the refused changes did not reload the screen.
    EXPECT_EQ(screen->reloads, 3);
    auto sent = pbxRequestsTo("POST", kRedirects);
    // This is the first POST of the whole test, so none of the refused changes reached the server.
    ASSERT_EQ(sent.size(), 1u);
    auto body = nlohmann::json::parse(sent[0].body)["settings"];
    // A save posts the complete list, not just the edited rule, which is why the other rules can
    // be checked for unwanted changes.
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0]["mobileStatus"], false);
    EXPECT_EQ(body[0]["mobileNumber"], "0170") << "no number keeps the old one";
    EXPECT_EQ(body[2]["actionBusy"], "VOICEMAIL");
    EXPECT_EQ(body[2]["redirectSipBusy"], "");
    EXPECT_FALSE(model.redirections[0]->paralellCallActive) << "the accepted list is the screen's now";

    // The busy change on the second external rule: only its busy action differs.
    const auto before = body;
    EXPECT_TRUE(model.apply(Model::CallChange{false, true, Redirection::Action::toPhoneNumber, std::string("99"),
                                              std::nullopt, 2}));
    ASSERT_TRUE(waitFor([&] { return screen->pops == 2; }));
    sent = pbxRequestsTo("POST", kRedirects);
    // The server's request log keeps the earlier save, so the new one is at index 1.
    ASSERT_EQ(sent.size(), 2u);
    body = nlohmann::json::parse(sent[1].body)["settings"];
    auto expected = before;
    // The expected body starts from the previous save and differs in two fields. Comparing
    // everything also shows that the absent delay kept the 20 seconds and that the first external
    // rule, at index 1, was not touched.
    expected[2]["actionBusy"] = "REDIRECT";
    expected[2]["redirectSipBusy"] = "99";
    EXPECT_EQ(body, expected);
}

TEST_F(ForwardingAndCti, CtiCallAlertsAndRequest) {
    // One row per situation: the first fields set it up, while titles and requests give the exact
    // alerts, in order, and the number of POSTs it must lead to.
    struct Case {
        const char* name;
        bool loggedIn;
        bool withManager;
        std::string ownNumber;
        bool showMessage;
        int status;
        std::vector<std::string> titles;
        std::size_t requests;
    };
    const std::string error = framework::L10n::error();
    const std::string call = framework::L10n::call();
    // The showMessage flag matters for a missing own number, which is silent without it. Being
    // logged out and a server error alert even when it is false, and a missing REST manager shows
    // nothing even when it is true.
    const Case cases[] = {
        {"no own number, quiet", true, true, "", false, 200, {}, 0},
        {"no own number, shown", true, true, "", true, 200, {error}, 0},
        {"logged out", false, false, "201", false, 200, {error}, 0},
        {"no REST manager", true, false, "201", true, 200, {}, 0},
        {"success, shown", true, true, "201", true, 200, {call}, 1},
        {"server error", true, true, "201", false, 500, {error}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's requests, so the exact count further down belongs to this row
        // alone.
        ASSERT_TRUE(apptest::resetPbx());
        alerts = std::make_shared<ForwardingAlerts>();
        // There is no service in the first round. Later rounds drop the old one and its stored
        // user data, or the logged-out row would begin with the login of the row before.
        if (service) {
            service.reset();
            ASSERT_TRUE(keychain->updateRestUserData(nullptr).ok());
        }
        start(c.loggedIn);
        // The manager can be taken away only after start, which creates the service.
        if (!c.withManager) service->setRestControllerManager(nullptr);
        settings->ctiNumber.setWrappedValue(c.ownNumber);
        ASSERT_TRUE(route("POST", kCti, c.status, c.status == 200 ? "{\"success\":true}" : "{\"error\":\"x\"}"));
        service->cti().initiateCTICallToNumber("0301234", c.showMessage);
        if (c.requests) {
            ASSERT_TRUE(waitFor([&] { return !pbxRequestsTo("POST", kCti).empty(); }));
        }
        // The result is not checked, because rows without alerts satisfy it at once; the
        // comparison of titles below decides.
        waitFor([&] { return alerts->alerts().size() >= c.titles.size(); });
        // Gives an alert that should not come the time to arrive, and the loop a chance to deliver
        // it. Without this pause a surplus alert could be missed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loop->runPending();
        std::vector<std::string> titles;
        for (const auto& shown : alerts->alerts()) titles.push_back(shown.first);
        EXPECT_EQ(titles, c.titles);
        const auto sent = pbxRequestsTo("POST", kCti);
        ASSERT_EQ(sent.size(), c.requests);
        if (c.requests) {
            const auto body = nlohmann::json::parse(sent[0].body);
            EXPECT_EQ(body["ownNumber"], "201");
            EXPECT_EQ(body["targetNumber"], "0301234");
        }
        // Several rows share the error title, so the message is what identifies this case. The
        // name is a C string and is wrapped so that the text is compared, not the pointer.
        if (std::string(c.name) == "no own number, shown") {
            EXPECT_EQ(alerts->alerts()[0].second, framework::L10n::callNotPossible());
        }
        if (std::string(c.name) == "success, shown") {
            EXPECT_EQ(alerts->alerts()[0].second, framework::L10n::ctiInitiated());
        }
    }
    // Counted over all six rows: exactly one of them writes this line.
    EXPECT_EQ(capture->count("Cannot initiate CTI Call."), 1);
}

// On a handheld a CTI call request of the outgoing-call manager, as the
// program wires it, posts the own and the target number to the PBX.
TEST_F(ForwardingAndCti, HandheldCtiCallOfTheOutgoingCallManagerReachesThePbx) {
    start();
    settings->ctiNumber.setWrappedValue("201");
    ASSERT_TRUE(route("POST", kCti, 200, "{\"success\":true}"));
    auto env = app::makeProgramOutgoingCallEnvironment(service, alerts, logger);
    // Selects the handheld way whatever machine runs the test. It must be set before the
    // environment is moved into the manager.
    env.isDesktop = [] { return false; };
    app::OutgoingCallManager manager(std::move(env));
    manager.makeCall("030 1234", "030 1234", app::OutgoingCallType::cti);
    ASSERT_TRUE(waitFor([&] { return !pbxRequestsTo("POST", kCti).empty(); }));
    const auto body = nlohmann::json::parse(pbxRequestsTo("POST", kCti)[0].body);
    EXPECT_EQ(body["ownNumber"], "201");
    // The number was given as "030 1234"; the space is gone by the time it is posted.
    EXPECT_EQ(body["targetNumber"], "0301234");
}

}  // namespace

namespace {

TEST(RedirectDelayTest, SelectableDelaysTextsAndActions) {
    const auto& delays = app::RedirectDelay::selectable();
    ASSERT_EQ(delays.size(), 11u);
    EXPECT_EQ(delays.front().delay, 0u);
    EXPECT_EQ(delays.back().delay, 30u);
    // The choices between 0 and 30 are not continuous, and these values are among the gaps.
    for (std::uint64_t missing : {6u, 7u, 9u, 25u}) {
        EXPECT_EQ(std::find(delays.begin(), delays.end(), app::RedirectDelay{missing}), delays.end()) << missing;
    }
    EXPECT_EQ(app::RedirectDelay{0}.selectViewControllerTitle(), framework::L10n::immediately());
    // One second has a text of its own; from 2 on the number is put into the general one.
    EXPECT_EQ(app::RedirectDelay{1}.selectViewControllerTitle(), framework::L10n::redirectionDelayAfterOneSecond());
    EXPECT_EQ(app::RedirectDelay{2}.selectViewControllerTitle(), framework::L10n::redirectionDelay(2));
    // A delay past the list's last entry of 30 still gets a proper text, so a rule from the server
    // need not match a selectable choice.
    EXPECT_EQ(app::RedirectDelay{45}.selectViewControllerTitle(), framework::L10n::redirectionDelay(45));
    EXPECT_EQ(app::RedirectDelay{10}.selectViewControllerIdentifier(), "10");
    EXPECT_EQ(app::Redirection::actionFromRawValue(2), app::Redirection::Action::toPhoneNumber);
    // Unknown raw values give no action instead of falling back to a default one.
    EXPECT_FALSE(app::Redirection::actionFromRawValue(3));
    EXPECT_FALSE(app::Redirection::actionFromRawValue(-1));
}

}  // namespace
