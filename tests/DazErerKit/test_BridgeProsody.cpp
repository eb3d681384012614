// The bridge's start through a real prosody, as the program starts the
// chat: registration of a new device, restarts with the stored identity, a
// changed device name, logoff with and without removal, a wrong password.
// The XMPP client is one per process, so every start here follows the end
// of the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DazErerLogger.h"
#include "dazerer/Constants.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

using namespace dazererkit;

namespace {

class BridgeProsody : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        ca_ = std::move(ca).value().release();
        testsupport::ProsodyServer::Options options;
        options.logLevel = "debug";  // shows the resource each session binds
        auto server = testsupport::ProsodyServer::start(*ca_, options);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(server).value().release();
        ASSERT_TRUE(server_->registerUser("alice", "pw-alice"));
        AppInterfaceBridge::setTrustedCaFile(server_->caFile().string());
    }
    static void TearDownTestSuite()
    {
        AppInterfaceBridge::deleteEngine();
        delete server_;
        delete ca_;
    }
    void SetUp() override
    {
        auto dir = testsupport::TempDir::create("bridge-prosody");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
    }
    void TearDown() override { AppInterfaceBridge::deleteEngine(); }

    SetupData setup(const std::string& password = "pw-alice") const
    {
        return SetupData("alice@" + server_->domain(), password, (dir_->path() / "conv.db").string(),
                         (dir_->path() / "repo.db").string(), std::vector<uint8_t>(32, 7), server_->host(),
                         dir_->path().string(), server_->port(), ChatLibLogLevel::warning);
    }

    static std::vector<ServerDeviceInfo> ownList()
    {
        auto list = AppInterfaceBridge::readDeviceListFromServerForUser(AppInterfaceBridge::getOwnUser());
        return list ? *list : std::vector<ServerDeviceInfo>{};
    }
    static bool listed(const std::vector<ServerDeviceInfo>& list, const std::string& id, const std::string& name = "")
    {
        return std::any_of(list.begin(), list.end(), [&](const ServerDeviceInfo& d) {
            return d.deviceId == id && (name.empty() || d.deviceName == name);
        });
    }

    static testsupport::TestCa* ca_;
    static testsupport::ProsodyServer* server_;
    std::unique_ptr<testsupport::TempDir> dir_;
};

testsupport::TestCa* BridgeProsody::ca_ = nullptr;
testsupport::ProsodyServer* BridgeProsody::server_ = nullptr;

TEST_F(BridgeProsody, FirstStartRegistersLaterStartsReuseTheIdentity)
{
    std::optional<KitError> error;
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("desk", "hw-1", false), &error), 1)
        << (error ? error->description : "") << server_->logTail();
    EXPECT_FALSE(error);
    const std::string id = AppInterfaceBridge::getOwnDeviceId();
    ASSERT_FALSE(id.empty());
    EXPECT_LE(id.size(), 10u);
    EXPECT_LT(std::stoull(id), 2147483648ull);
    EXPECT_EQ(AppInterfaceBridge::getServerConnectionState(), 4);
    EXPECT_EQ(AppInterfaceBridge::getNumPreKeys(), 100);
    EXPECT_TRUE(listed(ownList(), id, "desk"));
    const std::string log = server_->logTail(100000);
    EXPECT_NE(log.find("alice@localhost/omemo_init_device"), std::string::npos);
    EXPECT_NE(log.find("alice@localhost/" + id), std::string::npos);

    // The next start finds the identity and registers nothing.
    AppInterfaceBridge::deleteEngine();
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("desk", "hw-1", false), &error), 0);
    EXPECT_EQ(AppInterfaceBridge::getOwnDeviceId(), id);
    EXPECT_EQ(ownList().size(), 1u);

    // A changed device name reaches the own device list.
    AppInterfaceBridge::deleteEngine();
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
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(setup(), ExtendedSetupData("laptop", "hw-2", false), &error), 1);
    const std::string second = AppInterfaceBridge::getOwnDeviceId();
    EXPECT_NE(second, id);
    const auto list = ownList();
    EXPECT_FALSE(listed(list, id));
    EXPECT_TRUE(listed(list, second));
    AppInterfaceBridge::logoffFromChatWithDBName(setup().dbName, true);
}

TEST_F(BridgeProsody, WrongPasswordFailsWithTheClientsCode)
{
    std::optional<KitError> error;
    EXPECT_EQ(AppInterfaceBridge::startWithSetupData(setup("wrong"), ExtendedSetupData("desk", "hw-1", false), &error),
              -1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, duzi::XMPP_AUTH_FAILED);
    EXPECT_EQ(error->description, "Server connection failed");
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());
}

}  // namespace
