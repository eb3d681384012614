// Authentication info in memory and keychain, its load from the test
// server, the keychain-state lines and the fingerprint lines.

#include <thread>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "app/Service/AuthInfoConversion.h"
#include "app/Util/SecretFingerprint.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/RESTUserData.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"

namespace {

using apptest::pbx;
using apptest::route;
using apptest::serverHost;
using Service = app::QVServiceManager;

constexpr const char* kAnswer =
    R"({"attachmentServer":"files.example","customerId":0,"displayName":"Ann","imPassword":"chatpw",)"
    R"("imServer":"chat.example","imUserName":"ann","sipPassword":"sippw","sipServer":"sip.example",)"
    R"("sipUserName":"12a","wsUrl":"wss://ws.example"})";

const framework::AuthInfo kStored{"Bob", "bob", "7", "7b", "sip.b", "wss://b", "pw", "chat.b", -10};

int authInfoRequests() {
    auto requests = pbx().server->requests();
    int n = 0;
    if (requests)
        for (const auto& r : *requests) n += r.path == std::string(apptest::kRestPrefix) + "/api/v1/auth-info";
    return n;
}

// The "Salt: <s> Hash: <h>" parts of a fingerprint line.
std::pair<std::string, std::string> saltAndHash(const std::string& line) {
    const auto salt = line.find(": Salt: ");
    const auto hash = line.find(" Hash: ");
    if (salt == std::string::npos || hash == std::string::npos) return {};
    return {line.substr(salt + 8, hash - salt - 8), line.substr(hash + 7)};
}

std::string lineStarting(const apptest::LogCapture& capture, const std::string& start) {
    for (const auto& line : capture.lines())
        if (line.second.rfind(start, 0) == 0) return line.second;
    return {};
}

class AuthInfo : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, kAnswer));
    }

    void startWithLogin() {
        ASSERT_TRUE(keychain->updateRestUserData(
                                std::make_shared<framework::RESTUserData>(serverHost(), apptest::validStoredToken()))
                        .ok());
        auto env = environment();
        env.restOptions.transport.caFile = pbx().server->caFile();
        service = Service::create(env);
    }


    std::optional<velisto::Result<framework::AuthInfo, framework::QVServiceManagerError>> loadOnce() {
        apptest::Waiter<velisto::Result<framework::AuthInfo, framework::QVServiceManagerError>> done;
        service->loadAndCacheAuthInfo(done.callback());
        return done.get();
    }

    std::shared_ptr<Service> service;
};

TEST_F(AuthInfo, KeychainCopyIsCachedWithoutARequest) {
    startWithLogin();
    ASSERT_TRUE(keychain->setAuthInfo(kStored).ok());
    EXPECT_EQ(service->currentAuthInfo(), kStored);
    ASSERT_TRUE(keychain->setAuthInfo(std::nullopt).ok());
    EXPECT_EQ(service->currentAuthInfo(), kStored);  // memory answers now
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(authInfoRequests(), 0);
}

TEST_F(AuthInfo, EmptyCopiesStartALoadPerCall) {
    startWithLogin();
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, kAnswer));
    EXPECT_EQ(service->currentAuthInfo(), std::nullopt);
    EXPECT_EQ(service->currentAuthInfo(), std::nullopt);
    for (int i = 0; i < 500 && authInfoRequests() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(authInfoRequests(), 2);
}

TEST_F(AuthInfo, LoadStoresTheRecordsAndFillsAnEmptyPassword) {
    startWithLogin();
    ASSERT_TRUE(keychain->setUserPassword(std::string("")).ok());
    auto result = loadOnce();
    ASSERT_TRUE(result && *result);
    const framework::AuthInfo expected{"Ann", "ann", "0", "12a", "sip.example", "wss://ws.example", "chatpw",
                                       "chat.example", -10};
    EXPECT_EQ(result->value(), expected);
    EXPECT_EQ(keychain->authInfo(), expected);
    EXPECT_EQ(service->currentAuthInfo(), expected);
    EXPECT_EQ(keychain->accountName(), std::optional<std::string>("12a"));
    auto chatAccount = keychain->imUserData();
    ASSERT_NE(chatAccount, nullptr);
    EXPECT_EQ(chatAccount->host, "chat.example");
    EXPECT_EQ(chatAccount->password, "chatpw");
    EXPECT_EQ(chatAccount->attachmentServer, std::optional<std::string>("files.example"));
    EXPECT_EQ(keychain->userPassword(), std::optional<std::string>("chatpw"));

    // A stored password stays; two loads in flight each store their answer.
    ASSERT_TRUE(keychain->setUserPassword(std::string("typed")).ok());
    apptest::Waiter<velisto::Result<framework::AuthInfo, framework::QVServiceManagerError>> a, b;
    service->loadAndCacheAuthInfo(a.callback());
    service->loadAndCacheAuthInfo(b.callback());
    auto first = a.get();
    auto second = b.get();
    ASSERT_TRUE(first && *first && second && *second);
    EXPECT_EQ(keychain->userPassword(), std::optional<std::string>("typed"));

    EXPECT_EQ(capture->count("Update Auth Info"), 3);
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find("chatpw"), std::string::npos) << line.second;
}

TEST_F(AuthInfo, FailuresChangeNothing) {
    // No login: no request.
    service = Service::create(environment());
    auto none = loadOnce();
    ASSERT_TRUE(none && !*none);
    EXPECT_EQ(none->error().kind(), framework::QVServiceManagerError::Case::noUserData);

    startWithLogin();
    ASSERT_TRUE(keychain->setAuthInfo(kStored).ok());
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 500, "{}"));
    auto failed = loadOnce();
    ASSERT_TRUE(failed && !*failed);
    EXPECT_EQ(failed->error().kind(), framework::QVServiceManagerError::Case::netServiceError);
    EXPECT_EQ(capture->count("Error in Loading Auth Info via REST "), 1);
    EXPECT_EQ(keychain->authInfo(), kStored);
}

TEST_F(AuthInfo, UpdateLinesAndRemoval) {
    service = Service::create(environment());
    service->updateAuthInfo(kStored);
    const auto a = saltAndHash(lineStarting(*capture, "Auth Info imServer"));
    const auto b = saltAndHash(lineStarting(*capture, "Auth Info IMPassword"));
    const auto c = saltAndHash(lineStarting(*capture, "Auth Info imUserName"));
    EXPECT_FALSE(a.first.empty());
    EXPECT_NE(a.first, b.first);
    EXPECT_NE(b.first, c.first);
    service->updateAuthInfo(std::nullopt);
    EXPECT_EQ(capture->count("Remove Auth Info. New Value = nil"), 1);
    EXPECT_EQ(keychain->authInfo(), std::nullopt);
    EXPECT_EQ(service->currentAuthInfo(), std::nullopt);
}

TEST_F(AuthInfo, KeychainStateLines) {
    service = Service::create(environment());
    EXPECT_EQ(capture->count("MAC: No SIP User data Avaialble"), 1);
    EXPECT_EQ(capture->count("No IMData: missingUserData"), 1);
    EXPECT_EQ(keychain->imDataBaseKey(), std::nullopt);  // no key is made

    // The handheld build looks at its own item only.
    auto env = environment();
    env.desktopBuild = false;
    service = Service::create(env);
    EXPECT_EQ(capture->count("MAC: No SIP User data Avaialble"), 1);
    EXPECT_EQ(capture->count("No SIP User data Avaialble"), 2);  // the line above contains it too
}

TEST(Fingerprint, KeyedEqualExactlyForEqualSecretsAndSalts) {
    auto store = std::make_shared<platform::MemoryKeychain>();
    app::SecretFingerprint prints(store, "g");
    const std::string salt = app::SecretFingerprint::newSalt();
    EXPECT_EQ(prints.fingerprint("pw", salt), prints.fingerprint("pw", salt));
    EXPECT_NE(prints.fingerprint("pw", salt), prints.fingerprint("pw2", salt));
    EXPECT_NE(prints.fingerprint("pw", salt), prints.fingerprint("pw", app::SecretFingerprint::newSalt()));
    EXPECT_EQ(prints.fingerprint("pw", salt).size(), 32u * 3 - 1);

    // The key is kept: another instance (process) prints the same.
    app::SecretFingerprint again(store, "g");
    EXPECT_EQ(again.fingerprint("pw", salt), prints.fingerprint("pw", salt));
    // It is no plain digest: another installation prints differently.
    app::SecretFingerprint elsewhere(std::make_shared<platform::MemoryKeychain>(), "g");
    EXPECT_NE(elsewhere.fingerprint("pw", salt), prints.fingerprint("pw", salt));
}

TEST(Fingerprint, LockedStoreKeepsItsKey) {
    auto store = std::make_shared<platform::MemoryKeychain>();
    store->setFailure(platform::KeychainStatus::unavailable);
    app::SecretFingerprint prints(store, "g");
    EXPECT_FALSE(prints.fingerprint("pw", "s").empty());
    store->setFailure(std::nullopt);
    EXPECT_TRUE(store->items().empty());
}

TEST(Fingerprint, ConversionTable) {
    auto logger = qvlogging::Logger::create("conv");
    auto capture = std::make_shared<apptest::LogCapture>();
    logger->add(capture);
    app::SecretFingerprint prints(std::make_shared<platform::MemoryKeychain>(), "g");
    velisto::AuthenticationInfoResponseDTO answer{"att", std::nullopt, "Ann", "same", "im", "ann", "same", "sip", "12a", "ws"};
    auto [info, chat] = app::convertAuthInfo(answer, prints, *logger);
    EXPECT_EQ(info, (framework::AuthInfo{"Ann", "ann", "-1", "12a", "sip", "ws", "same", "im", -10}));
    EXPECT_EQ(chat.host, "im");
    EXPECT_EQ(chat.username, "ann");
    EXPECT_EQ(chat.password, "same");
    EXPECT_EQ(chat.attachmentServer, std::optional<std::string>("att"));
    const auto im = saltAndHash(lineStarting(*capture, "LoadedAuthInfoIM 4: Salt: "));
    const auto sip = saltAndHash(lineStarting(*capture, "LoadedAuthInfoSIP  4: Salt: "));
    EXPECT_FALSE(im.first.empty());
    EXPECT_EQ(im, sip);  // one salt, equal passwords

    answer.customerId = 0;
    answer.sipPassword = "other";
    EXPECT_EQ(app::convertAuthInfo(answer, prints, *logger).first.context, "0");
}

// The chat account the load stores is the one the chat server knows: its
// start-up data sign in to prosody (a client of its own sends one message
// with them). The test's prosody listens on a free port, not the stored 5222.
TEST_F(AuthInfo, StoredChatAccountSignsInToTheChatServer) {
    auto prosody = testsupport::ProsodyServer::start(*pbx().ca);
    ASSERT_TRUE(prosody) << prosody.error();
    ASSERT_TRUE((*prosody)->registerUser("ann", "chat pw&1"));
    ASSERT_TRUE((*prosody)->registerUser("ben", "pw-ben"));
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200,
                      R"({"attachmentServer":"files.example","customerId":0,"displayName":"Ann",)"
                      R"("imPassword":"chat pw&1","imServer":"localhost","imUserName":"ann","sipPassword":"sippw",)"
                      R"("sipServer":"sip.example","sipUserName":"12a","wsUrl":"wss://ws.example"})"));
    startWithLogin();
    ASSERT_TRUE(keychain->setImDataBaseKey(framework::QZKeychain::Bytes(32, 5)).ok());
    auto loaded = loadOnce();
    ASSERT_TRUE(loaded && *loaded);

    // Read back as the chat start reads it, from a keychain of its own.
    framework::ChatStartSettings settings;
    auto setup = makeKeychain()->imSetupData(false, settings);
    ASSERT_EQ(setup.kind(), framework::SetupDataLoadingResult::Case::success);
    const auto& data = *setup.setupData();
    EXPECT_EQ(data.userId, "ann@" + (*prosody)->domain());
    EXPECT_EQ(data.serverName, (*prosody)->domain());

    testsupport::ChildProcess::Options client;
    client.program = testsupport::python3().string();
    client.args = {testsupport::supportFile("xmpp_echo.py").string(), "--port", std::to_string((*prosody)->port()),
                   "--ca", (*prosody)->caFile().string(), "--from-jid", data.userId, "--from-password",
                   data.userPassword, "--to-jid", "ben@" + (*prosody)->domain(), "--to-password", "pw-ben",
                   "--timeout", "15"};
    auto signedIn = testsupport::ChildProcess::run(client, std::chrono::seconds(30));
    ASSERT_TRUE(signedIn) << signedIn.error();
    EXPECT_EQ(signedIn->exitStatus, 0) << signedIn->process->logTail() << (*prosody)->logTail();
}

}  // namespace
