// The REST key-server client against the HTTPS test server, through an HTTP
// callback on the runtime's HTTP client; request bodies must decode as the
// key server's records.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "EngineHub.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "VelistoRestConnector/dto/SecureMessagingDTOs.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Utilities.h"
#include "dazerer/interfaceApp/RestServerInterfaceImpl.h"
#include "dazerer/keymanagment/PreKeys.h"
#include "dazerer/storage/SQLiteStoreConv.h"
#include "platform/HttpClient.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestCa.h"

using namespace duzi;
using testsupport::HttpRoute;

namespace {

// Prefix shared by perform(), which puts it before the client's relative path, and route(), which
// puts it before each route's path. The closing slash belongs to it: "devices/7" becomes
// "/api/v1/secure-messaging/devices/7", and the engine test cuts exactly this length off to get
// the relative path back.
constexpr const char* kBase = "/api/v1/secure-messaging/";

// The CA and the HTTPS server live for a whole suite, while the HTTP client, the REST client and
// the identity key are made anew for each test. A request runs from client_ through the callback
// into perform() and over HTTPS to server_, which answers from the routes set and records what it
// got.
class RestKeyServerTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, so EngineWithRest gets a CA and a server of
    // its own. A failed ASSERT returns at once, which keeps value() from being taken from an empty
    // result.
    static void SetUpTestSuite()
    {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        // release() hands ownership to the static raw pointer; TearDownTestSuite deletes it.
        ca_ = std::move(ca).value().release();
        auto server = testsupport::RestTestServer::start(*ca_);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(server).value().release();
    }
    static void TearDownTestSuite()
    {
        // The server was started from *ca_, so it goes before the CA.
        delete server_;
        delete ca_;
    }

    void SetUp() override
    {
        // The server outlives the single test, so routes and recorded requests of the test before
        // would still be there. Checks that count or index requests rely on this empty start.
        ASSERT_TRUE(server_->clearRoutes());
        ASSERT_TRUE(server_->clearRequests());
        platform::HttpTrustOptions trust;
        // The suite makes its own CA, so the HTTP client has to be told of it before it can accept
        // the server's certificate.
        trust.caFile = server_->caFile();
        http_ = platform::HttpClient::create(trust);
        // The callback holds the fixture and not a copy of its state, so a test can set
        // failTransport_ after the client is built and the next call sees it.
        client_ = std::make_unique<RestServerInterfaceImpl>(
            [this](const std::string& path, const std::string& method, const std::string& body, std::string& out) {
                return perform(path, method, body, out);
            });
        identity_ = EcCurve::generateKeyPair(Curve25519);
    }

    // The bridge's part: the path is relative to the key server.
    int32_t perform(const std::string& path, const std::string& method, const std::string& body, std::string& out)
    {
        // Fails before anything is sent, so the server records no request. The negative value
        // stands where an HTTP status would, and the client turns it into REST_NOT_AVAILABLE.
        if (failTransport_) {
            return -7;
        }
        platform::HttpRequest request;
        request.method = method;
        request.url = server_->baseUrl() + kBase + path;
        request.headers = {{"Content-Type", "application/json"}};
        // Calls without a body, such as GET and DELETE, leave request.body unset instead of
        // sending an empty one.
        if (!body.empty()) {
            request.body = body;
        }
        // send() reports through a callback, while the client expects its answer as a return
        // value. The blocking get() joins the two and also keeps this frame, and with it the
        // captured promise, in place until the outcome is set.
        std::promise<platform::HttpOutcome> done;
        http_->send(std::move(request), [&done](platform::HttpOutcome outcome) { done.set_value(std::move(outcome)); });
        auto outcome = done.get_future().get();
        if (!outcome.response) {
            return -1;
        }
        // A response without a body gives an empty string, so nothing the caller had in out before
        // is left over.
        out = outcome.body.value_or("");
        return outcome.response->status;
    }

    // Setting a route again with the same method, path and query replaces the answer, which the
    // table-driven tests rely on. The query is given unencoded, as in "al ice".
    void route(const std::string& method, const std::string& path, int status, const std::string& body,
               std::map<std::string, std::string> query = {})
    {
        HttpRoute r;
        r.method = method;
        r.path = std::string(kBase) + path;
        r.query = std::move(query);
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = body;
        ASSERT_TRUE(server_->setRoute(r));
    }

    std::vector<testsupport::RecordedRequest> requests()
    {
        // ASSERT cannot be used in a function that returns a value, so a failed read is noted with
        // EXPECT and gives an empty list. The requests come in the order sent, the latest at
        // back().
        auto all = server_->requests();
        EXPECT_TRUE(all);
        return all ? all.value() : std::vector<testsupport::RecordedRequest>{};
    }

    static testsupport::TestCa* ca_;
    static testsupport::RestTestServer* server_;
    std::shared_ptr<platform::HttpClient> http_;
    std::unique_ptr<RestServerInterfaceImpl> client_;
    std::unique_ptr<const DhKeyPair> identity_;
    // Starts false for each test, as gtest builds a new fixture object every time.
    bool failTransport_ = false;
};

testsupport::TestCa* RestKeyServerTest::ca_ = nullptr;
testsupport::RestTestServer* RestKeyServerTest::server_ = nullptr;

} // namespace

TEST_F(RestKeyServerTest, DeviceListsAndTheirFailures)
{
    route("GET", "devices", 200,
          R"({"devices":[{"deviceId":"11","deviceName":"desk","created":"2024-03-05T07:08:09Z","hardwareIdentifier":"hw"}]})",
          {{"userName", "al ice"}});
    auto [code, list] = client_->readDeviceList("al ice");
    ASSERT_EQ(SUCCESS, code);
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ("11", *list->front()->devId);
    EXPECT_EQ("hw", *list->front()->hwIdentifier);
    // The recorded query is the raw one: the space went out as %20, though the route above was
    // given it as a plain space.
    EXPECT_EQ("userName=al%20ice", requests().back().query);

    struct Case {
        int status;
        std::string body;
        int32_t code;
        bool list;
    };
    // An object without "devices" is a success with a list that is not null. Of the failing
    // statuses here, 404 and 401 have codes of their own, while 402 gives REST_NOT_AVAILABLE. A
    // deviceId that is a number and not a string spoils the whole reply, and no failure returns a
    // list.
    for (const auto& c : std::vector<Case>{{200, "{}", SUCCESS, true},
                                           {404, "", REST_HTTP_404, false},
                                           {401, R"({"detail":"no"})", REST_HTTP_401, false},
                                           {402, "", REST_NOT_AVAILABLE, false},
                                           {200, "not json", REST_JSON_PARSE_ERROR, false},
                                           {200, R"({"devices":[{"deviceId":5}]})", REST_JSON_PARSE_ERROR, false}}) {
        route("GET", "devices", c.status, c.body, {{"userName", "bob"}});
        auto [got, devices] = client_->readDeviceList("bob");
        EXPECT_EQ(c.code, got) << c.status << " " << c.body;
        EXPECT_EQ(c.list, devices != nullptr) << c.status << " " << c.body;
    }
    // Stays set to the end of the test, so this part has to come last. The removal needs no route,
    // since its request never leaves perform().
    failTransport_ = true;
    auto [failed, none] = client_->readDeviceList("bob");
    EXPECT_EQ(REST_NOT_AVAILABLE, failed);
    EXPECT_FALSE(none);
    EXPECT_EQ(REST_NOT_AVAILABLE, client_->removeDeviceIdFromServer("11"));
}

TEST_F(RestKeyServerTest, RegistrationAndUploadBodiesDecodeAsTheServersRecords)
{
    // Device 7 is listed with the hardware identifier that is registered below under the new id
    // 12. That match leads to three requests: the GET of this list, the POST of device 12 and the
    // DELETE of device 7.
    route("GET", "devices", 200, R"({"devices":[{"deviceId":"7","hardwareIdentifier":"hw-1"}]})",
          {{"userName", "alice"}});
    route("POST", "devices", 201, "");
    route("DELETE", "devices/7", 204, "");
    ASSERT_EQ(SUCCESS, client_->initializeUserData("alice", "", "12", "desk", "hw-1", identity_->getPublicKey(),
                                                   identity_->getPublicKey()));
    const auto sent = requests();
    // Has to be an ASSERT, as sent[1] and sent[2] are read below.
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("POST", sent[1].method);
    auto registration = velisto::decode<velisto::SecureMessagingDevicePostRequestDTO>(sent[1].body);
    ASSERT_TRUE(registration);
    EXPECT_EQ("unused", registration.value().authorization);
    EXPECT_EQ("12", registration.value().deviceId);
    EXPECT_EQ(encodePubKeyString(identity_->getPublicKey()), registration.value().identity);
    EXPECT_EQ("DELETE", sent[2].method) << "the old registration of the same hardware goes after";
    EXPECT_EQ(std::string(kBase) + "devices/7", sent[2].path);

    // Now the id to be registered is itself on the list, and the registration is refused.
    route("GET", "devices", 200, R"({"devices":[{"deviceId":"12"}]})", {{"userName", "alice"}});
    EXPECT_EQ(REST_DUPLICATE_DEVICE, client_->initializeUserData("alice", "", "12", "desk", "", identity_->getPublicKey(),
                                                                 identity_->getPublicKey()));

    SQLiteStoreConv store;
    store.setKey(std::string(32, 'k'));
    ASSERT_EQ(0, store.openStore(std::string()));
    auto signedKey = PreKeys::generateSignedPreKey(identity_->getPrivateKey(), store);
    auto oneTime = PreKeys::generatePreKeys(store, 3);
    route("POST", "devices/12", 200, "");
    // Drops the registration requests, so that back() below can only be one sent by
    // updateKeyBundle.
    ASSERT_TRUE(server_->clearRequests());
    ASSERT_EQ(SUCCESS, client_->updateKeyBundle("12", identity_->getPublicKey(), signedKey, oneTime));
    auto upload = velisto::decode<velisto::SecureMessagingDeviceKeysPostRequestDTO>(requests().back().body);
    ASSERT_TRUE(upload);
    EXPECT_EQ(3u, upload.value().preKeys.size());
    EXPECT_EQ(signedKey->keyId, upload.value().signedPreKey.id);
    EXPECT_EQ(88u, upload.value().signedPreKey.signature.size());
}

TEST_F(RestKeyServerTest, KeyBundlesAndTheirMissingParts)
{
    auto signedPair = EcCurve::generateKeyPair(Curve25519);
    auto onePair = EcCurve::generateKeyPair(Curve25519);
    const std::string identity = encodePubKeyString(identity_->getPublicKey());
    const std::string signedKey = encodePubKeyString(signedPair->getPublicKey());
    const std::string oneKey = encodePubKeyString(onePair->getPublicKey());
    // A filler with the length the upload test expects, not made with the identity key: these
    // cases are about which parts are present and readable.
    const std::string signature(88, 'A');
    // The user and the device go in the query even though the request is a POST. All key-bundle
    // routes here share it, so each route() call replaces the answer before.
    const std::map<std::string, std::string> query = {{"userName", "bob"}, {"omemoDeviceId", "21"}};

    route("POST", "key-bundles", 200,
          nlohmann::json{{"identity", identity},
                         {"signed", {{"id", 5}, {"key", signedKey}, {"signature", signature}}},
                         {"preKey", {{"id", 9}, {"key", oneKey}}}}
              .dump(),
          query);
    auto [code, bundle] = client_->readKeyBundle("bob", "21");
    ASSERT_EQ(SUCCESS, code);
    EXPECT_EQ(5, bundle->signedPreKey->keyId);
    ASSERT_EQ(1u, bundle->preKeys->size());
    EXPECT_EQ(9, bundle->preKeys->front()->keyId);

    struct Case {
        nlohmann::json body;
        int32_t code;
    };
    // nlohmann::json makes an object of a list of name and value pairs, hence the nested braces.
    // An absent part gets the code that names it, and the negative id -1 counts as absent too. A
    // part of the wrong kind, such as identity 12 or the id "9" as a string, or an identity that
    // is no key, is REST_JSON_PARSE_ERROR.
    const std::vector<Case> cases = {
        {{{"signed", {{"id", 5}, {"key", signedKey}, {"signature", signature}}}}, REST_JSON_IDENTITY_MISSING},
        {{{"identity", identity}}, REST_JSON_SIGNED_AND_OT_KEY_MISSING},
        {{{"identity", identity}, {"signed", {{"id", 5}, {"key", signedKey}}}}, REST_JSON_SIGNATURE_MISSING},
        {{{"identity", identity}, {"signed", {{"id", -1}, {"key", signedKey}, {"signature", signature}}}},
         REST_JSON_SIGNATURE_ID_MISSING},
        {{{"identity", identity}, {"preKey", {{"id", 9}}}}, REST_JSON_OT_KEY_MISSING},
        {{{"identity", 12}, {"preKey", {{"id", 9}, {"key", oneKey}}}}, REST_JSON_PARSE_ERROR},
        {{{"identity", "bm90IGEga2V5"}, {"preKey", {{"id", 9}, {"key", oneKey}}}}, REST_JSON_PARSE_ERROR},
        {{{"identity", identity}, {"preKey", {{"id", "9"}, {"key", oneKey}}}}, REST_JSON_PARSE_ERROR},
    };
    for (const auto& c : cases) {
        route("POST", "key-bundles", 200, c.body.dump(), query);
        auto [got, none] = client_->readKeyBundle("bob", "21");
        EXPECT_EQ(c.code, got) << c.body.dump();
        EXPECT_FALSE(none);
    }
    // Only a one-time pre-key: a bundle without signed pre-key.
    route("POST", "key-bundles", 200, nlohmann::json{{"identity", identity}, {"preKey", {{"id", 9}, {"key", oneKey}}}}.dump(),
          query);
    auto [onlyOne, partial] = client_->readKeyBundle("bob", "21");
    ASSERT_EQ(SUCCESS, onlyOne);
    // SUCCESS therefore does not promise a signed pre-key; whoever uses a bundle has to test for
    // it.
    EXPECT_FALSE(partial->signedPreKey);

    route("GET", "devices/21/number-of-keys", 200, R"({"available":42})");
    EXPECT_EQ(42, client_->getNumberAvailablePreKeys("21"));
    EXPECT_EQ(REST_CODE_ERROR_BASE, client_->updateUserData("a", "b"));
}

namespace {

// Puts the REST client into an engine whose XMPP side is played by the hub, so one test can let
// the two servers disagree.
class EngineWithRest : public RestKeyServerTest {
protected:
    void SetUp() override
    {
        // Goes first, as it clears the server and creates the http_ that perform() uses.
        RestKeyServerTest::SetUp();
        alice_ = &hub_.addDevice("alice@hub", "1001");
        hub_.addDevice("bob@hub", "2001");
        alice_->drain();
        // Replaced only after both devices are added and alice is drained, so the set-up before it
        // sends nothing through perform().
        alice_->engine().restServer_ = std::make_unique<RestServerInterfaceImpl>(
            [this](const std::string& path, const std::string& method, const std::string& body, std::string& out) {
                return perform(path, method, body, out);
            });
    }
    // A member of the derived class, so it is destroyed before the base's http_, which the
    // engine's callback reaches through perform().
    enginehub::EngineHub hub_;
    // Not owned: points at the device that hub_ holds.
    enginehub::HubDevice* alice_ = nullptr;
};

} // namespace

TEST_F(EngineWithRest, RestListFirstXmppOn404ComparisonAndSync)
{
    auto& engine = alice_->engine();
    // The route matches only userName "bob", so the engine has to drop the "@hub" of the address
    // when it asks the REST server.
    route("GET", "devices", 200, R"({"devices":[{"deviceId":"55"}]})", {{"userName", "bob"}});
    auto [list, code] = engine.readDeviceListServer("bob@hub");
    ASSERT_EQ(SUCCESS, code);
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ("55", *list->front()->devId) << "the REST list comes first";

    route("GET", "devices", 404, "", {{"userName", "bob"}});
    auto [fallback, fallbackCode] = engine.readDeviceListServer("bob@hub");
    ASSERT_EQ(SUCCESS, fallbackCode);
    ASSERT_EQ(1u, fallback->size());
    EXPECT_EQ("2001", *fallback->front()->devId) << "404 falls back to the XMPP list";

    // A message prepared now uses the XMPP devices and reaches bob.
    int32_t prepared = 1;
    auto records = engine.prepareMessage(
        nlohmann::json{{"address", "bob@hub"}, {"msg_id", "m-1"}, {"content", "x"}, {"sec", true}}.dump(), "", "",
        MSG_NORMAL, &prepared);
    EXPECT_EQ(SUCCESS, prepared);
    ASSERT_EQ(1u, records->size());
    EXPECT_EQ("2001", records->front()->receiverInfo);
    engine.removePreparedMessages(AppInterfaceImpl::extractTransportIds(*records));

    route("GET", "devices", 200, R"({"devices":[{"deviceId":"1001"},{"deviceId":"9"}]})", {{"userName", "alice"}});
    // REST lists 1001 and 9 but the hub has only 1001 for alice, so the comparison fails.
    // validateOwnDevice asks only for the device's own id, 1001, which both have.
    EXPECT_EQ(CORRUPT_DATA, engine.compareServerDeviceData());
    EXPECT_EQ(SUCCESS, engine.validateOwnDevice());

    // The REST server does not know this device: the sync registers it, then
    // uploads its bundle.
    route("GET", "devices", 200, R"({"devices":[]})", {{"userName", "alice"}});
    route("POST", "devices", 201, "");
    route("POST", "devices/1001", 200, "");
    // The indexes into calls below count from the start of the sync.
    ASSERT_TRUE(server_->clearRequests());
    engine.synchronizeRestServer("hw-a");
    std::vector<std::string> calls;
    for (const auto& r : requests()) {
        calls.push_back(r.method + " " + r.path.substr(std::string(kBase).size()));
    }
    ASSERT_GE(calls.size(), 4u);
    // Two requests come before the registration. Those between it and the upload are left open,
    // which is why the size check is a lower bound and the upload is looked for at the end.
    EXPECT_EQ("POST devices", calls[2]);
    EXPECT_EQ("POST devices/1001", calls.back());
    auto upload = velisto::decode<velisto::SecureMessagingDeviceKeysPostRequestDTO>(requests().back().body);
    ASSERT_TRUE(upload);
    EXPECT_EQ(100u, upload.value().preKeys.size());
}

TEST_F(EngineWithRest, AMissingOwnDeviceIsNamedByTheServerThatLacksItRestFirst)
{
    auto& engine = alice_->engine();
    // The hub still lists 1001 here, so only the REST list lacks it. This case has to come before
    // unlist(), which holds for the rest of the test.
    route("GET", "devices", 200, R"({"devices":[{"deviceId":"9"}]})", {{"userName", "alice"}});
    EXPECT_EQ(DEVICE_NOT_REST, engine.validateOwnDevice()) << "listed on XMPP only";
    hub_.unlist("alice@hub", "1001");
    EXPECT_EQ(DEVICE_NOT_REST, engine.validateOwnDevice()) << "on neither: the REST answer wins";
    route("GET", "devices", 200, R"({"devices":[{"deviceId":"1001"}]})", {{"userName", "alice"}});
    EXPECT_EQ(DEVICE_NOT_XMPP, engine.validateOwnDevice()) << "listed on REST only";
    // The XMPP list still lacks the device too, so this is again the case of neither server having
    // it, and REST is named.
    route("GET", "devices", 500, "", {{"userName", "alice"}});
    EXPECT_EQ(DEVICE_NOT_REST, engine.validateOwnDevice()) << "a failing REST read finds no device";
}
