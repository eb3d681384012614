// Server validation and login against the HTTPS test server.

#include <fstream>
#include <thread>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "app/Service/QVServiceManager/ServiceLogin.h"
#include "app/Service/ServerKind.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/RESTUserData.h"

namespace {

using apptest::pbx;
using apptest::route;
using apptest::serverHost;
using Service = app::QVServiceManager;

constexpr const char* kPassword = "Sec ret&pw=1";
using apptest::kAuthInfo;

class Login : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        auto env = environment();
        env.restOptions.transport.caFile = pbx().server->caFile();
        service = Service::create(env);
    }

    app::ServiceLogin::ValidationResult validate(const std::string& server) {
        apptest::Waiter<app::ServiceLogin::ValidationResult> done;
        service->login().validateServer(server, done.callback());
        auto result = done.get();
        EXPECT_TRUE(result.has_value());
        return result.value_or(app::ServiceLogin::ValidationResult{});
    }

    platform::Result<void> login(const std::string& server, const std::string& password = kPassword) {
        apptest::Waiter<platform::Result<void>> done;
        service->login().trySetServer(server, "ann", password, done.callback());
        auto result = done.get();
        EXPECT_TRUE(result.has_value());
        return result.value_or(platform::Result<void>(platform::Error{0, "no answer"}));
    }

    void expectNoSecretLogged() {
        for (const auto& line : capture->lines()) {
            EXPECT_EQ(line.second.find(kPassword), std::string::npos) << line.second;
            EXPECT_EQ(line.second.find("acc1"), std::string::npos) << line.second;
            EXPECT_EQ(line.second.find("ref1"), std::string::npos) << line.second;
            EXPECT_EQ(line.second.find("chatpw"), std::string::npos) << line.second;
        }
    }

    std::shared_ptr<Service> service;
};

TEST(ServerText, PrefixesAnywhereAndOneTrailingSlash) {
    const std::vector<std::pair<std::string, std::string>> rows{
        {"pbx.example", "pbx.example"},          {"https://pbx.example/", "pbx.example"},
        {"http://pbx.example", "pbx.example"},   {"pbx.example//", "pbx.example/"},
        {"a.https://b.http://c", "a.b.c"},       {"https://", ""},
        {"pbx.example:8443/", "pbx.example:8443"}};
    for (const auto& [typed, stored] : rows) EXPECT_EQ(app::ServiceLogin::cleanServerText(typed), stored) << typed;
}

TEST_F(Login, ValidationAcceptsOnlyAVersionRecord) {
    EXPECT_EQ(validate("https://" + serverHost() + "/"), (app::ServiceLogin::ValidationResult{serverHost(), true, 9}));

    struct Row {
        const char* name;
        int status;
        const char* body;
        const char* type;
    };
    const std::vector<Row> rows{{"bad JSON", 200, "{\"apiVersion\":", "application/json"},
                                {"HTML", 200, "<html><body>hi</body></html>", "text/html"},
                                {"wrong type", 200, R"({"apiVersion":"9"})", "application/json"},
                                {"401", 401, "{}", "application/json"},
                                {"500", 500, "{}", "application/json"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(route("GET", "/api/version", row.status, row.body, row.type));
        EXPECT_EQ(validate(serverHost()),
                  (app::ServiceLogin::ValidationResult{serverHost(), false, -1, app::LoginFailure::notPBX}));
    }
    // A closed port answers nothing at all.
    EXPECT_EQ(validate("localhost:1"),
              (app::ServiceLogin::ValidationResult{"localhost:1", false, -1, app::LoginFailure::noAnswer}));
    EXPECT_EQ(keychain->restUserData(true), nullptr);
    EXPECT_EQ(app::readServerKind(*preferences), app::ServerKind::unknown);
}

TEST_F(Login, ServerClosingWithoutAnswerIsInvalidAndASlowOneValid) {
    auto dir = testsupport::TempDir::create("routes");
    ASSERT_TRUE(dir);
    const auto file = dir->path() / "routes.json";
    {
        std::ofstream out(file);
        out << R"([{"method":"GET","path":"/velistorestservice/api/version","close":true},)"
            << R"({"method":"GET","path":"/slow/velistorestservice/api/version","delay_ms":300,)"
            << R"("headers":{"Content-Type":"application/json"},)"
            << R"("body":"{\"apiVersion\":4,\"buildInfos\":\"b\",\"serverVersion\":\"s\"}"}])";
    }
    auto closing = testsupport::RestTestServer::start(*pbx().ca, {file});
    ASSERT_TRUE(closing) << closing.error();
    const std::string host = "localhost:" + std::to_string((*closing)->port());
    EXPECT_EQ(validate(host), (app::ServiceLogin::ValidationResult{host, false, -1, app::LoginFailure::noAnswer}));
    EXPECT_EQ(validate(host + "/slow"), (app::ServiceLogin::ValidationResult{host + "/slow", true, 4}));
}

TEST_F(Login, VersionAnswerLaterThanTheTimeOutIsInvalidAndStoresNothing) {
    testsupport::HttpRoute slow{"GET", std::string(apptest::kRestPrefix) + "/api/version", {}, 200,
                                {{"Content-Type", "application/json"}},
                                R"({"apiVersion":9,"buildInfos":"b","serverVersion":"5.1"})"};
    slow.delayMs = 1500;
    ASSERT_TRUE(pbx().server->setRoute(slow));
    auto env = environment();
    env.restOptions.transport.caFile = pbx().server->caFile();
    env.validationTimeout = std::chrono::milliseconds(500);
    service = Service::create(env);

    apptest::Waiter<app::ServiceLogin::ValidationResult> validated;
    service->login().validateServer(serverHost(), validated.callback());
    apptest::Waiter<platform::Result<void>> loggedIn;
    service->login().trySetServer(serverHost(), "ann", kPassword, loggedIn.callback());
    loop->advance(std::chrono::milliseconds(499));
    EXPECT_NE(validated.future.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    loop->advance(std::chrono::milliseconds(1));

    EXPECT_EQ(validated.get(), (app::ServiceLogin::ValidationResult{serverHost(), false, -1, app::LoginFailure::noAnswer}));
    auto result = loggedIn.get();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().message, app::ServiceLogin::kInvalidServerText);
    EXPECT_EQ(keychain->restUserData(true), nullptr);
    EXPECT_EQ(keychain->displayUsername(), std::nullopt);
    EXPECT_EQ(app::readServerKind(*preferences), app::ServerKind::unknown);
}

TEST_F(Login, InvalidServerFailsWithTheServerText) {
    ASSERT_TRUE(route("GET", "/api/version", 500, "{}"));
    auto result = login(serverHost());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, app::ServiceLogin::kInvalidServerText);
    EXPECT_EQ(capture->count("Not valid ValidationResult("), 1);
    EXPECT_EQ(keychain->displayUsername(), std::nullopt);
}

TEST_F(Login, WrongPasswordStoresOnlyTheNameAndKind) {
    ASSERT_TRUE(route("POST", "/oauth/token", 401, R"({"error":"invalid_grant"})"));
    auto result = login("https://" + serverHost() + "/");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, app::ServiceLogin::kWrongCredentialsText);
    EXPECT_EQ(app::readServerKind(*preferences), app::ServerKind::rest);
    EXPECT_EQ(keychain->displayUsername(), std::optional<std::string>("ann"));
    EXPECT_EQ(keychain->restUserData(true), nullptr);
    EXPECT_EQ(keychain->userPassword(), std::nullopt);
    EXPECT_EQ(capture->count("Login with given credentials failed "), 1);
    EXPECT_EQ(capture->count("Did save new Server with success false"), 1);
    expectNoSecretLogged();
}

TEST_F(Login, SuccessStoresTheLoginAndLoadsTheAccounts) {
    ASSERT_TRUE(route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc1", "ref1")));
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, kAuthInfo));
    settings->didAskForSIP.setWrappedValue(true);

    auto result = login("http://" + serverHost() + "/");
    ASSERT_TRUE(result.ok()) << result.error().message;

    // A second keychain over the same store (another process) reads it back.
    auto other = makeKeychain();
    auto rest = other->restUserData(true);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->host(), serverHost());
    EXPECT_EQ(rest->oAuthToken.accessToken, "acc1");
    EXPECT_EQ(rest->oAuthToken.refreshToken, "ref1");
    EXPECT_EQ(rest->oAuthToken.clientID, std::optional<std::string>("app"));
    EXPECT_EQ(other->displayUsername(), std::optional<std::string>("ann"));
    EXPECT_EQ(other->userPassword(), std::optional<std::string>(kPassword));
    EXPECT_EQ(settings->restControllerManagerVersion.wrappedValue(), 9);
    EXPECT_FALSE(settings->didAskForSIP.wrappedValue());
    EXPECT_EQ(app::readServerKind(*preferences), app::ServerKind::rest);
    ASSERT_NE(service->restControllerManager(), nullptr);
    EXPECT_EQ(service->restControllerManager()->basePath(), "https://" + serverHost() + "/velistorestservice");
    EXPECT_EQ(service->dndPushPanager().restControllerManager(), service->restControllerManager());
    EXPECT_EQ(chat->listResets, 1);

    // The password grant as sent.
    auto requests = pbx().server->requests();
    ASSERT_TRUE(requests);
    bool sawGrant = false;
    for (const auto& request : *requests) {
        if (request.path != std::string(apptest::kRestPrefix) + "/oauth/token") continue;
        sawGrant = true;
        EXPECT_NE(request.body.find("grant_type=password"), std::string::npos);
        EXPECT_NE(request.body.find("client_id=app"), std::string::npos);
        EXPECT_NE(request.body.find("username=ann"), std::string::npos);
    }
    EXPECT_TRUE(sawGrant);

    // The authentication info arrives in the background.
    for (int i = 0; i < 500 && !other->imUserData(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(keychain->imUserData(), nullptr);
    EXPECT_EQ(keychain->imUserData()->username, "ann");
    EXPECT_EQ(keychain->accountName(), std::optional<std::string>("12a"));
    EXPECT_EQ(keychain->userPassword(), std::optional<std::string>(kPassword));  // a stored password stays
    expectNoSecretLogged();
}

TEST_F(Login, EmptyPasswordReachesTheGrant) {
    ASSERT_TRUE(route("POST", "/oauth/token", 401, "{}"));
    EXPECT_FALSE(login(serverHost(), "").ok());
    auto requests = pbx().server->requests();
    ASSERT_TRUE(requests);
    bool sawEmpty = false;
    for (const auto& request : *requests) sawEmpty |= request.body.find("password=&") != std::string::npos ||
                                                      request.body.ends_with("password=");
    EXPECT_TRUE(sawEmpty);
}

TEST_F(Login, VersionAnswerMapping) {
    apptest::Waiter<velisto::RestResult<std::string>> good;
    app::ServiceLogin::handleServerVersionResult(velisto::VersionResponseDTO{9, "b", "5.1"}, good.callback());
    auto text = good.get();
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(text->value(), "5.1");
    apptest::Waiter<velisto::RestResult<std::string>> bad;
    app::ServiceLogin::handleServerVersionResult(velisto::BaseRestControllerError::noData(), bad.callback());
    auto failure = bad.get();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(*failure);
}

}  // namespace
