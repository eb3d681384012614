// The SIP device selection over account lists served by the test server,
// and the account record's markers and description.

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "app/Models/QVAlertViewControllerProvider.h"
#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"
#include "app/Service/SIPAccountSelection.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/L10n/L10n.h"

namespace {

using apptest::pbx;
using apptest::route;
using app::SIPAccountInformation;
using Selection = std::variant<app::SIPAccountSelectionResult, app::SIPAccountSelectionError>;

std::vector<std::string> names(const std::vector<SIPAccountInformation>& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts) out.push_back(a.username().value_or("<none>"));
    return out;
}

// The known name is found anywhere in the text and the rest is dropped: "X VelistoMobile 3.1"
// gives "VelistoMobile". With two known names the result is "Velisto Android", although "Velisto
// iOS" stands first. Matching is case-sensitive, so "velisto ios" comes back unchanged, and an
// empty agent stays distinct from a missing one.
TEST(SIPAccountInformationTest, NormalizedUserAgent) {
    struct Case {
        std::optional<std::string> agent, expected;
    };
    const Case cases[] = {
        {"X VelistoMobile 3.1", "VelistoMobile"},
        {"Velisto iOS and Velisto Android", "Velisto Android"},
        {"velisto ios", "velisto ios"},
        {"", ""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SIPAccountInformation(c.agent, "1a", std::nullopt, false).normalizedUserAgent(), c.expected);
}

// The text is compared to the letter, including the blanks that follow only the last two labels.
// RawDataKeepsTheServersOrderAndTheListIsLogged searches the log for the start of this same text,
// so a change of format has to be made in both tests.
TEST(SIPAccountInformationTest, DebugDescription) {
    EXPECT_EQ(SIPAccountInformation(std::nullopt, std::nullopt, std::nullopt, false).debugDescription(),
              "<SIPAccountInformation userAgent:nil username:nil readableName: nil extensionInUse: false>");
    EXPECT_EQ(SIPAccountInformation("UA", "7b", "Desk", true).debugDescription(),
              "<SIPAccountInformation userAgent:UA username:7b readableName: Desk extensionInUse: true>");
}

TEST(SIPAccountSelectionErrorTest, MessagesAndAlert) {
    EXPECT_EQ(app::SIPAccountSelectionError::noAccountsAvailable().message(), framework::L10n::loginServerNotfound());
    EXPECT_EQ(app::SIPAccountSelectionError::missingUserData().message(),
              "Invalid Application State. User Seems not be Logged-In");
    EXPECT_EQ(app::SIPAccountSelectionError::emptyDataReceivedByServer().message(), "Invalid SIP-Data provided by Server");
    // A wrapped service error adds no wording of its own: the message is the inner error's
    // localized description.
    const auto wrapped = app::SIPAccountSelectionError::serviceManagerError(framework::QVServiceManagerError::noUserData());
    EXPECT_EQ(wrapped.message(), framework::QVServiceManagerError::noUserData().localizedDescription());

    int taps = 0;
    // The handler belongs to the single button of the alert and runs once for each tap; building
    // the alert must not run it, which the count of 1 after one tap shows.
    auto alert = app::errorAlert("broken", [&](const app::AlertAction&) { ++taps; });
    EXPECT_EQ(alert.title, framework::L10n::error());
    EXPECT_EQ(alert.message, "broken");
    ASSERT_EQ(alert.actions.size(), 1u);
    EXPECT_EQ(alert.actions[0].title, framework::L10n::ok());
    EXPECT_EQ(alert.actions[0].style, app::AlertAction::Style::cancel);
    alert.tap(0);
    EXPECT_EQ(taps, 1);
}

class AccountSelection : public apptest::ServiceFixture {
protected:
    // The server is reset before the login is stored, and both are asserted, because a request
    // without a stored login is answered with noUserData and would hide what a test is after.
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        ASSERT_TRUE(keychain->updateRestUserData(
                                std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken()))
                        .ok());
    }
    // Builds a new service on each call, since the preference and the server's CA file are part of
    // the environment and have to be set before create().
    std::shared_ptr<app::QVServiceManager> start(const std::string& preference) {
        auto env = environment();
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.automaticlyChoosableAccounts = preference;
        return app::QVServiceManager::create(env);
    }
    // Serves the list before the request is made, then waits for the answer while the local
    // service is still alive. The route is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value. Callers test the optional before they read it.
    std::optional<Selection> select(const std::string& list, const std::string& preference, bool allow) {
        EXPECT_TRUE(route("GET", "/api/v1/sip/accounts", 200, list));
        auto service = start(preference);
        apptest::Waiter<Selection> done;
        service->sipProvisioning().availableSIPAccounts(allow, done.callback());
        return done.get();
    }
};

// One row of EdgeCaseTable. When noAccounts is set, the run must end in an error, and autoSelected
// and offered are not looked at.
struct SelectionCase {
    const char* name;
    std::string list;
    std::string preference;
    bool allow;
    bool disabled;
    std::optional<std::string> autoSelected;  // user name of the chosen account
    std::vector<std::string> offered;
    bool noAccounts = false;
    // Number of "Extension is in Use" log lines this row alone must add.
    int usableErrorLines = 0;
};

// Both accounts carry a mobile agent and a readable name, so a and b count as taken: with the
// preference "ab" nothing is chosen and only c and d are offered.
const std::string kMobileAB =
    R"([{"userName":"7a","userAgent":"VelistoMobile 2","readableName":"Phone"},)"
    R"({"userName":"7b","userAgent":"Velisto iOS","readableName":"Pad"}])";
// All four suffixes exist, so no bare letter is left to offer. 7a and 7d are in use and each cost
// a log line; 7b with its name and 7c with its agent are offered as they are.
const std::string kAllTakenTwoInUse =
    R"([{"userName":"7a","readableName":"x","extensionInUse":true},{"userName":"7b","readableName":"y"},)"
    R"({"userName":"7c","userAgent":"Desk"},{"userName":"7d","readableName":"z","extensionInUse":true}])";
// The same four suffixes, but each extension is in use: nothing remains, the result is
// noAccountsAvailable, and four lines are logged.
const std::string kAllInUse =
    R"([{"userName":"7a","extensionInUse":true},{"userName":"7b","extensionInUse":true},)"
    R"({"userName":"7c","extensionInUse":true},{"userName":"7d","extensionInUse":true}])";

// An empty list leaves a, b, c and d free. With "bc" the first preferred letter wins, b is chosen
// and nothing is offered; without permission, with the setting disabled or with no preference all
// four are offered instead. "xZC" skips x and Z and yields c, so letter case does not matter. In
// "same suffix twice" the named 7a blocks the letter a, and the unnamed 8a does not free it again.
TEST_F(AccountSelection, EdgeCaseTable) {
    const SelectionCase cases[] = {
        {"empty list, automatic", "[]", "bc", true, false, "b", {}},
        {"empty list, not allowed", "[]", "bc", false, false, std::nullopt, {"a", "b", "c", "d"}},
        {"empty list, disabled", "[]", "bc", true, true, std::nullopt, {"a", "b", "c", "d"}},
        {"empty list, no preference", "[]", "", true, false, std::nullopt, {"a", "b", "c", "d"}},
        {"one account without user name", R"([{"userAgent":"x"}])", "a", true, false, std::nullopt, {"a", "b", "c", "d"}},
        {"mobile agents with names", kMobileAB, "ab", true, false, std::nullopt, {"c", "d"}},
        {"mobile agent without name", R"([{"userName":"7a","userAgent":"X VelistoMobile"}])", "a", true, false, "7a", {}},
        {"empty agent and name count as none", R"([{"userName":"7a","userAgent":"","readableName":""}])", "a", true,
         false, "7a", {}},
        {"all taken, two in use", kAllTakenTwoInUse, "", false, false, std::nullopt, {"7b", "7c"}, false, 2},
        {"all in use", kAllInUse, "", false, false, std::nullopt, {}, true, 4},
        {"same suffix twice", R"([{"userName":"7a","readableName":"x"},{"userName":"8a"}])", "a", true, false,
         std::nullopt, {"b", "c", "d"}},
        {"foreign preference letters", "[]", "xZC", true, false, "c", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row serves its own list under the same path, so the server is cleared between rows.
        ASSERT_TRUE(apptest::resetPbx());
        settings->disableAutomaticSIPAccountSelect.setWrappedValue(c.disabled);
        // The log capture keeps its lines across rows, so only the difference to this count
        // belongs to the current row.
        const int errorsBefore = capture->count("is not Usable. Extension is in Use");
        auto result = select(c.list, c.preference, c.allow);
        ASSERT_TRUE(result);
        if (c.noAccounts) {
            ASSERT_TRUE(std::holds_alternative<app::SIPAccountSelectionError>(*result));
            EXPECT_EQ(std::get<app::SIPAccountSelectionError>(*result).kind(),
                      app::SIPAccountSelectionError::Case::noAccountsAvailable);
        } else {
            ASSERT_TRUE(std::holds_alternative<app::SIPAccountSelectionResult>(*result));
            const auto& r = std::get<app::SIPAccountSelectionResult>(*result);
            // No chosen account and an expected nullopt compare equal here, which is how rows
            // without automatic selection pass.
            EXPECT_EQ(r.autoSelectAccount ? r.autoSelectAccount->username() : std::nullopt, c.autoSelected);
            EXPECT_EQ(names(r.accountsForSelection), c.offered);
        }
        EXPECT_EQ(capture->count("is not Usable. Extension is in Use") - errorsBefore, c.usableErrorLines);
    }
}

TEST_F(AccountSelection, RawDataKeepsTheServersOrderAndTheListIsLogged) {
    // The served order is c before a, the reverse of the alphabet, so sorting rawData would be
    // noticed. The two accounts are refused for different reasons, 7c for its agent and 7a for its
    // readable name, and each reason has its own warning.
    auto result = select(R"([{"userName":"7c","userAgent":"Desk"},{"userName":"7a","readableName":"x"}])", "", false);
    ASSERT_TRUE(result && std::holds_alternative<app::SIPAccountSelectionResult>(*result));
    EXPECT_EQ(names(std::get<app::SIPAccountSelectionResult>(*result).rawData), (std::vector<std::string>{"7c", "7a"}));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, "Account 7c is not Reusable. Has user agent Desk"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, "Account 7a is not Reusable. the account has a app link"));
    EXPECT_EQ(capture->count("list of sip accounts: [<SIPAccountInformation userAgent:Desk username:7c"), 1);
}

TEST_F(AccountSelection, FailuresOfTheRequest) {
    // A refused request with valid JSON and an accepted one with unreadable JSON must both arrive
    // as the same wrapped netServiceError.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{{500, "{}"}, {200, "{not json"}}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(apptest::resetPbx());
        ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", status, body));
        auto service = start("a");
        apptest::Waiter<Selection> done;
        service->sipProvisioning().availableSIPAccounts(true, done.callback());
        auto result = done.get();
        ASSERT_TRUE(result && std::holds_alternative<app::SIPAccountSelectionError>(*result));
        const auto& error = std::get<app::SIPAccountSelectionError>(*result);
        ASSERT_EQ(error.kind(), app::SIPAccountSelectionError::Case::serviceManagerError);
        EXPECT_EQ(error.serviceError()->kind(), framework::QVServiceManagerError::Case::netServiceError);
    }
    // Without a login: noUserData before the call returns.
    ASSERT_TRUE(keychain->updateRestUserData(nullptr).ok());
    auto service = start("a");
    // A plain local takes the place of the Waiter: nothing waits here, so the check passes only if
    // the callback ran inside the call.
    std::optional<Selection> early;
    service->sipProvisioning().availableSIPAccounts(true, [&](Selection s) { early = s; });
    ASSERT_TRUE(early && std::holds_alternative<app::SIPAccountSelectionError>(*early));
    EXPECT_EQ(std::get<app::SIPAccountSelectionError>(*early).serviceError()->kind(),
              framework::QVServiceManagerError::Case::noUserData);
}

}  // namespace
