// The bridge's start through a real prosody, as the program starts the
// chat: registration of a new device, restarts with the stored identity, a
// changed device name, logoff with and without removal, a wrong password.
// The XMPP client is one per process, so every start here follows the end
// of the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DazErerLogger.h"
#include "dazerer/Constants.h"
#include "testsupport/HttpRequest.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

using namespace dazererkit;

namespace {

// One CA, one prosody and one REST server serve all tests of the suite through static pointers,
// while each test gets a directory of its own. A test therefore begins without a stored identity,
// but accounts and device lists on prosody carry over from the tests before it. What a test
// registers there it also has to remove, or a later count of the own devices no longer holds.
class BridgeProsody : public ::testing::Test {
protected:
    // A failed ASSERT leaves this function at once, so the pointers not yet set stay null.
    // Deleting them in TearDownTestSuite is harmless then.
    static void SetUpTestSuite()
    {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        // release() hands the object from its smart pointer to the static member, which
        // TearDownTestSuite deletes.
        ca_ = std::move(ca).value().release();
        testsupport::ProsodyServer::Options options;
        options.logLevel = "debug";  // shows the resource each session binds
        auto server = testsupport::ProsodyServer::start(*ca_, options);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(server).value().release();
        ASSERT_TRUE(server_->registerUser("alice", "pw-alice"));
        // The file comes from the running server and has to be set before the first start of the
        // bridge. It stays in force for every start in the suite.
        AppInterfaceBridge::setTrustedCaFile(server_->caFile().string());
        auto rest = testsupport::RestTestServer::start(*ca_);
        ASSERT_TRUE(rest) << rest.error();
        rest_ = std::move(rest).value().release();
    }
    static void TearDownTestSuite()
    {
        // The engine ends before the servers it talks to. The CA goes last because both servers
        // were started from it.
        AppInterfaceBridge::deleteEngine();
        delete rest_;
        delete server_;
        delete ca_;
    }
    void SetUp() override
    {
        auto dir = testsupport::TempDir::createInMemory("bridge-prosody");
        ASSERT_TRUE(dir.ok());
        // The directory is moved to the heap because it exists only once its creation has
        // succeeded; until then dir_ is null.
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
    }
    // This runs after a failed assertion too, so a test that stops halfway does not leave its
    // client to the next one.
    void TearDown() override { AppInterfaceBridge::deleteEngine(); }

    // Within one test each call gives the same paths and the same 32 bytes, so a second start
    // opens what the first one stored. Only values are built here, hence tests also call it just
    // to get the path of the database.
    SetupData setup(const std::string& password = "pw-alice") const
    {
        return SetupData("alice@" + server_->domain(), password, (dir_->path() / "conv.db").string(),
                         (dir_->path() / "repo.db").string(), std::vector<uint8_t>(32, 7), server_->host(),
                         dir_->path().string(), server_->port(), ChatLibLogLevel::warning);
    }

    static std::vector<ServerDeviceInfo> ownList()
    {
        auto list = AppInterfaceBridge::readDeviceListFromServerForUser(AppInterfaceBridge::getOwnUser());
        // A failed read gives an empty list, which makes the checks for an expected device fail
        // instead of reading an empty result.
        return list ? *list : std::vector<ServerDeviceInfo>{};
    }
    // With an empty name only the id is compared.
    static bool listed(const std::vector<ServerDeviceInfo>& list, const std::string& id, const std::string& name = "")
    {
        return std::any_of(list.begin(), list.end(), [&](const ServerDeviceInfo& d) {
            return d.deviceId == id && (name.empty() || d.deviceName == name);
        });
    }

    // The chat module's HTTP block: the path is relative to the key server.
    static void installHttpBlock()
    {
        AppInterfaceBridge::setHttpHelperFunc([](const std::string& path, const std::string& method,
                                                 const std::optional<std::string>& body,
                                                 std::optional<std::string>& response) -> int32_t {
            testsupport::HttpRequest request;
            request.method = method;
            // The prefix is the one that route() and count() put before their paths, so "devices"
            // means /keys/devices in all three.
            request.url = rest_->baseUrl() + "/keys/" + path;
            request.headers = {{"Content-Type", "application/json"}};
            request.body = body.value_or("");
            request.caFile = rest_->caFile();
            auto answer = testsupport::performHttpRequest(request);
            // Without any HTTP answer the result is -1 and response stays untouched. A refusal
            // such as 401 or 500 is an answer: its status and body are passed on.
            if (!answer) return -1;
            response = answer->body;
            return static_cast<int32_t>(answer->status);
        });
    }
    static void route(const std::string& method, const std::string& path, int status, const std::string& body,
                      std::map<std::string, std::string> query = {})
    {
        testsupport::HttpRoute r;
        r.method = method;
        r.path = "/keys/" + path;
        r.query = std::move(query);
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = body;
        // A failed ASSERT ends only this helper. The test is marked as failed but runs on.
        ASSERT_TRUE(rest_->setRoute(r));
    }
    static size_t count(const std::string& method, const std::string& path)
    {
        auto all = rest_->requests();
        EXPECT_TRUE(all);
        if (!all) return 0;
        return std::count_if(all->begin(), all->end(), [&](const testsupport::RecordedRequest& r) {
            // The whole path is compared, so a request to devices/42 does not count as one to
            // devices.
            return r.method == method && r.path == "/keys/" + path;
        });
    }

    static testsupport::TestCa* ca_;
    static testsupport::ProsodyServer* server_;
    static testsupport::RestTestServer* rest_;
    std::unique_ptr<testsupport::TempDir> dir_;
};

testsupport::TestCa* BridgeProsody::ca_ = nullptr;
testsupport::ProsodyServer* BridgeProsody::server_ = nullptr;
testsupport::RestTestServer* BridgeProsody::rest_ = nullptr;

TEST_F(BridgeProsody, FirstStartRegistersLaterStartsReuseTheIdentity)
{
    std::optional<KitError> error;
    // The result tells how the start went: 1 after registering a new device, 0 when a stored
    // identity was found, -1 on failure.
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("desk", "hw-1", false), &error), 1)
        << (error ? error->description : "") << server_->logTail();
    EXPECT_FALSE(error);
    const std::string id = AppInterfaceBridge::getOwnDeviceId();
    ASSERT_FALSE(id.empty());
    EXPECT_LE(id.size(), 10u);
    // The limit is 2 to the power of 31, so the id fits a positive signed 32-bit number. Its
    // largest value, 2147483647, has ten digits, which is the length checked above.
    EXPECT_LT(std::stoull(id), 2147483648ull);
    EXPECT_EQ(AppInterfaceBridge::getServerConnectionState(), 4);
    EXPECT_EQ(AppInterfaceBridge::getNumPreKeys(), 100);
    EXPECT_TRUE(listed(ownList(), id, "desk"));
    // The log shows two binds: one under a fixed resource while the device has no id yet, and one
    // under the new id. The tail has to be long enough to reach back to the first.
    const std::string log = server_->logTail(100000);
    EXPECT_NE(log.find("alice@localhost/omemo_init_device"), std::string::npos);
    EXPECT_NE(log.find("alice@localhost/" + id), std::string::npos);

    // The next start finds the identity and registers nothing.
    AppInterfaceBridge::deleteEngine();
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("desk", "hw-1", false), &error), 0);
    EXPECT_EQ(AppInterfaceBridge::getOwnDeviceId(), id);
    // A second registration would show up here as a second entry. This also needs an account
    // without devices from other tests.
    EXPECT_EQ(ownList().size(), 1u);

    // A changed device name reaches the own device list.
    AppInterfaceBridge::deleteEngine();
    // The database and the hardware identifier stay the same, so the start still returns 0 and
    // only the name differs.
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("laptop", "hw-1", false), &error), 0);
    EXPECT_TRUE(listed(ownList(), id, "laptop"));

    // Logoff without removal keeps files and server entries.
    AppInterfaceBridge::logoffFromChatWithDBName(setup().dbName, false);
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());
    EXPECT_TRUE(std::filesystem::exists(setup().dbName));
    EXPECT_TRUE(std::filesystem::exists(setup().dbName + "_raw"));
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("laptop", "hw-1", false), &error), 0);
    EXPECT_TRUE(listed(ownList(), id));

    // With removal both files and the server entry go.
    AppInterfaceBridge::logoffFromChatWithDBName(setup().dbName, true);
    EXPECT_FALSE(std::filesystem::exists(setup().dbName));
    EXPECT_FALSE(std::filesystem::exists(setup().dbName + "_raw"));
    // With the files gone there is no identity to find, so this start registers again and returns
    // 1.
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("laptop", "hw-2", false), &error), 1);
    const std::string second = AppInterfaceBridge::getOwnDeviceId();
    EXPECT_NE(second, id);
    const auto list = ownList();
    // An empty list would pass this check as well; the next one makes sure that the list was
    // really read.
    EXPECT_FALSE(listed(list, id));
    EXPECT_TRUE(listed(list, second));
    // The server outlives this test, so the second device is taken off the account again.
    AppInterfaceBridge::logoffFromChatWithDBName(setup().dbName, true);
}

TEST_F(BridgeProsody, WrongPasswordFailsWithTheClientsCode)
{
    std::optional<KitError> error;
    EXPECT_EQ(AppInterfaceBridge::startWithSetupData(setup("wrong"), ExtendedSetupData("desk", "hw-1", false), &error),
              -1);
    ASSERT_TRUE(error);
    // The client's own code comes through, while the text is a general one. A caller has to look
    // at the code to tell a wrong password from other connection failures.
    EXPECT_EQ(error->code, duzi::XMPP_AUTH_FAILED);
    EXPECT_EQ(error->description, "Server connection failed");
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());
}

TEST_F(BridgeProsody, RestKeyServerFailuresDuringRegistration)
{
    installHttpBlock();
    // Log lines may arrive from the engine's threads while the test searches them, so both sides
    // take this lock.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    DazErerLogger::setLoggingFunc([&](const std::string&, const std::string& text) {
        std::lock_guard<std::mutex> guard(linesMutex);
        lines.push_back(text);
    });
    const auto logged = [&](const std::string& part) {
        std::lock_guard<std::mutex> guard(linesMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
    };
    const std::string own = "alice";
    struct Row {
        int registrationStatus;
        size_t registrations;  // POSTs of "devices": a second one is the synchronisation's
        const char* warning;
    };
    int n = 0;
    // Both rows expect the start to succeed with 1, since prosody alone is enough to register.
    // After 401 the POST is not repeated; after 500 it is sent a second time and the warning is
    // logged. A null warning means that the log is not checked, not that it has to be empty.
    for (const Row row : {Row{401, 1, nullptr}, Row{500, 2, "Using XMPP server only. Code: -930"}}) {
        SCOPED_TRACE(row.registrationStatus);
        ASSERT_TRUE(rest_->clearRoutes());
        // The requests of the row before would otherwise be added to this row's count.
        ASSERT_TRUE(rest_->clearRequests());
        route("POST", "devices", row.registrationStatus, "{\"error\":\"refused\"}");
        // The registration asks with the own address, the synchronisation
        // with the user name.
        route("GET", "devices", 200, "{\"devices\":[]}", {{"userName", own}});
        route("GET", "devices", 200, "{\"devices\":[]}", {{"userName", own + "@localhost"}});
        route("GET", "devices", 200,
              "{\"devices\":[{\"deviceId\":\"42\",\"deviceName\":\"phone\",\"created\":\"2024-01-01T00:00:00Z\","
              "\"hardwareIdentifier\":\"hw-b\"}]}",
              {{"userName", "bob"}});
        route("*", "devices/*", 200, "{}");
        route("*", "key-bundles*", 404, "{}");
        // A new database path for each row means no stored identity, so the second row registers
        // again as well. The other paths remain those of setup().
        auto dir = testsupport::TempDir::createInMemory("bridge-rest");
        ASSERT_TRUE(dir.ok());
        auto data = setup();
        data.dbName = (dir->path() / "conv.db").string();
        std::optional<KitError> error;
        ASSERT_EQ(AppInterfaceBridge::startWithSetupData(
                      data, ExtendedSetupData("desk", "hw-rest-" + std::to_string(++n), true), &error),
                  1)
            << (error ? error->description : "");
        EXPECT_EQ(count("POST", "devices"), row.registrations);
        if (row.warning != nullptr) {
            EXPECT_TRUE(logged(row.warning));
        }
        // A 200 answer's body reaches the REST client.
        const auto bob = AppInterfaceBridge::readDeviceListFromServerForUser("bob@localhost");
        ASSERT_TRUE(bob);
        ASSERT_EQ(bob->size(), 1u);
        EXPECT_EQ((*bob)[0].deviceId, "42");
        // This removes the row's device from the account before the next row registers another.
        AppInterfaceBridge::logoffFromChatWithDBName(data.dbName, true);
    }
    // The sink refers to local variables of this test, so it is taken off before they go out of
    // scope.
    DazErerLogger::setLoggingFunc(nullptr);
    AppInterfaceBridge::setHttpHelperFunc(nullptr);
}

}  // namespace
