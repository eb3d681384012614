// The engine's own operations: forwarding to the XMPP client, answers
// without one, transport ids and the last error.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "dazerer/Constants.h"

namespace {

using duzi::NOT_INITIALIZED;

class AppInterfaceTest : public enginetest::EngineFixture {};

TEST_F(AppInterfaceTest, WithoutClientNeutralAnswers)
{
    auto engine = makeEngine(false);
    EXPECT_EQ(engine->getOwnUser(), "alice");
    EXPECT_EQ(engine->getOwnDeviceId(), "");
    EXPECT_FALSE(engine->queryMessages(5));
    engine->reConnectClient();
    EXPECT_EQ(engine->storeGlobalStatusPep(1, "text"), NOT_INITIALIZED);
    EXPECT_EQ(engine->storeAutoStatusPep(1, "text", 9), NOT_INITIALIZED);
    EXPECT_EQ(engine->storePhoneStatusPep(1, 9), NOT_INITIALIZED);
    const auto status = engine->loadGlobalStatusPep("bob");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->status, 0);
    EXPECT_EQ(*status->statusMessage, "");
    EXPECT_EQ(engine->getErrorCode(), 0);
}

TEST_F(AppInterfaceTest, ForwardsToTheClient)
{
    auto engine = makeEngine(false);
    auto client = std::make_unique<enginetest::RecordingChatMain>();
    auto* raw = client.get();
    engine->xmppClient_ = std::move(client);
    EXPECT_TRUE(engine->queryMessages(1234));
    raw->queryAnswer = false;
    EXPECT_FALSE(engine->queryMessages(99));
    EXPECT_EQ(raw->queriedSince, (std::vector<int64_t>{1234, 99}));
    engine->reConnectClient();
    EXPECT_EQ(raw->reconnects, 1);
    engine->disconnectClient();  // empty queue: at once
    EXPECT_EQ(raw->disconnects, 1);
}

TEST_F(AppInterfaceTest, StatusOperationsChooseTheirItemAndPassTheClientsAnswer)
{
    using Stored = enginetest::RecordingChatMain::Stored;
    using duzi::ChatMain;
    auto engine = makeEngine(false);
    auto client = std::make_unique<enginetest::RecordingChatMain>();
    auto* raw = client.get();
    engine->xmppClient_ = std::move(client);

    EXPECT_EQ(engine->storeGlobalStatusPep(1, "busy"), 0);
    EXPECT_EQ(engine->storeAutoStatusPep(2, "away", 1700000000000), 0);
    raw->storeAnswer = duzi::CORRUPT_DATA;
    EXPECT_EQ(engine->storePhoneStatusPep(3, 42), duzi::CORRUPT_DATA);
    EXPECT_EQ(raw->stored, (std::vector<Stored>{{ChatMain::CHOSEN_STATUS, 1, "busy", 0},
                                                {ChatMain::AUTO_STATUS, 2, "away", 1700000000000},
                                                {ChatMain::PHONE_STATUS, 3, "", 42}}));

    const auto status = engine->loadGlobalStatusPep("bob");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->status, 3);
    EXPECT_EQ(raw->loaded, (std::vector<std::pair<std::string, bool>>{{"bob", true}}));
}

TEST_F(AppInterfaceTest, TransportIdsKeepTheListOrder)
{
    duzi::PreparedMessageList list;
    for (uint64_t id : {30u, 10u, 20u}) {
        auto record = std::make_unique<duzi::PreparedMessageData>();
        record->transportId = id;
        list.push_back(std::move(record));
    }
    EXPECT_EQ(*duzi::AppInterfaceImpl::extractTransportIds(list), (std::vector<uint64_t>{30, 10, 20}));
    EXPECT_TRUE(duzi::AppInterfaceImpl::extractTransportIds({})->empty());
}

TEST_F(AppInterfaceTest, ErrorInfoIsACopy)
{
    auto engine = makeEngine(false);
    engine->setErrorCode(-33);
    engine->setErrorInfo("first");
    const std::string info = engine->getErrorInfo();
    engine->setErrorInfo("second");
    EXPECT_EQ(info, "first");
    EXPECT_EQ(engine->getErrorCode(), -33);
}

TEST_F(AppInterfaceTest, NewCredentialsRestartTheClientAndEmptyOnesLeaveItAlone)
{
    auto engine = makeEngine(false);
    EXPECT_EQ(engine->setNewClientAuth("alice@example.org", "pw"), NOT_INITIALIZED);
    auto client = std::make_unique<enginetest::RecordingChatMain>();
    auto* raw = client.get();
    engine->xmppClient_ = std::move(client);
    const std::pair<std::string, std::string> refused[] = {{"", "pw"}, {"alice@example.org", ""}, {"", ""}};
    for (const auto& [user, password] : refused) {
        EXPECT_EQ(engine->setNewClientAuth(user, password), duzi::ILLEGAL_ARGUMENT) << user << "/" << password;
    }
    EXPECT_TRUE(raw->lifecycle.empty()) << "a refused call does not touch the client";
    // The start's failure is not examined.
    EXPECT_EQ(engine->setNewClientAuth("alice@example.org", "pw"), 0);
    EXPECT_EQ(raw->lifecycle, (std::vector<std::string>{"stop", "jid alice@example.org", "start"}));
}

TEST_F(AppInterfaceTest, KnownUsersAreAbsentWithoutAnyConversationOrStore)
{
    auto engine = makeEngine(false);
    EXPECT_EQ(engine->getKnownUsers(), nullptr) << "an empty store";

    duzi::AppInterfaceImpl closed("alice", std::make_unique<duzi::SQLiteStoreConv>(),
                                  std::make_unique<duzi::RawDataStore>(), nullptr, nullptr, nullptr);
    enginetest::LogCapture log;
    EXPECT_EQ(closed.getKnownUsers(), nullptr);
    EXPECT_EQ(log.count(" Duzi conversation DB not ready."), 1u);
}

} // namespace
