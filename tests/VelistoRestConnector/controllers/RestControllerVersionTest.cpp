// The API version gate of the facade: construction from raw values and the
// comparison with the stored version, read afresh at every test.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "VelistoRestConnector/AgentControllerRestController.h"
#include "VelistoRestConnector/CallHistoryControllerRestController.h"
#include "VelistoRestConnector/DialplanControllerRestController.h"
#include "VelistoRestConnector/ParticipantControllerRestController.h"
#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"
#include "VelistoRestConnector/PhoneBookPrivateControllerRestController.h"
#include "VelistoRestConnector/PushTokenControllerRestController.h"
#include "VelistoRestConnector/SecureMessagingDeviceControllerRestController.h"
#include "VelistoRestConnector/SettingsControllerRestController.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "VelistoRestConnector/SmsControllerRestController.h"
#include "VelistoRestConnector/VoiceMailControllerRestController.h"
#include "VelistoRestConnector/VoipControllerRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "testsupport/PassThroughRestOwner.h"

namespace velisto {
namespace {

TEST(RestControllerVersionTest, OnlyKnownRawValuesConstruct) {
    EXPECT_EQ(restControllerVersion(3), RestControllerVersion::version3);
    EXPECT_EQ(restControllerVersion(4), RestControllerVersion::version4);
    EXPECT_EQ(restControllerVersion(6), RestControllerVersion::version6);
    EXPECT_EQ(restControllerVersion(99), RestControllerVersion::dummyFuture);
    for (std::int64_t raw : {0, 1, 2, 5, 7, 98, 100, -3}) EXPECT_FALSE(restControllerVersion(raw)) << raw;
}

TEST(RestControllerVersionTest, GateFollowsTheStoredVersion) {
    using V = RestControllerVersion;
    struct Row {
        std::int64_t stored;
        V required;
        bool open;
    };
    const Row rows[] = {
        {0, V::version3, false},  {0, V::dummyFuture, false}, {4, V::version3, true},   {4, V::version4, true},
        {4, V::version6, false},  {6, V::version6, true},     {98, V::dummyFuture, false}, {99, V::dummyFuture, true},
    };
    auto owner = std::make_shared<testsupport::PassThroughRestOwner>();
    std::atomic<std::int64_t> stored{0};
    auto manager = RestControllerManager::create("https://pbx.example", AuthToken{}, owner);
    manager->setStoredApiVersionSource([&stored] { return stored.load(); });
    for (const auto& row : rows) {
        stored = row.stored;  // no caching: the manager sees every change
        EXPECT_EQ(manager->has(row.required), row.open) << row.stored << " vs " << rawValue(row.required);
        EXPECT_EQ(manager->with(row.required), row.open ? manager : nullptr);
    }
}

TEST(RestControllerVersionTest, WithoutAStoredVersionEveryGateIsClosed) {
    auto owner = std::make_shared<testsupport::PassThroughRestOwner>();
    auto manager = RestControllerManager::create("https://pbx.example", AuthToken{}, owner);
    EXPECT_FALSE(manager->has(RestControllerVersion::version3));
    EXPECT_EQ(manager->with(RestControllerVersion::version3), nullptr);
}

TEST(RestControllerVersionTest, FacadeHoldsEveryAreaInItsOrder) {
    auto owner = std::make_shared<testsupport::PassThroughRestOwner>();
    auto m = RestControllerManager::create("https://pbx.example", AuthToken{}, owner);
    const std::vector<std::shared_ptr<BaseRestController>> expected = {
        std::static_pointer_cast<BaseRestController>(m->agentControllerRestController()),
        m->authenticationInfoControllerRestController(),
        std::static_pointer_cast<BaseRestController>(m->callHistoryControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->dialplanControllerRestController()),
        m->maintainanceControllerRestController(),
        std::static_pointer_cast<BaseRestController>(m->participantControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->phoneBookGlobalControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->phoneBookPrivateControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->pushTokenControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->secureMessagingDeviceControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->settingsControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->sipControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->smsControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->voiceMailControllerRestController()),
        std::static_pointer_cast<BaseRestController>(m->voipControllerRestController()),
    };
    ASSERT_EQ(m->allControllers(), expected);
    auto withAuth = expected;
    withAuth.erase(withAuth.begin() + 4);
    EXPECT_EQ(m->controllersWithAuthentication(), withAuth);
    EXPECT_EQ(m->restControllerWithAuthentication(), m->agentControllerRestController());
    for (const auto& controller : m->allControllers()) {
        EXPECT_EQ(controller->basePath(), "https://pbx.example");
        EXPECT_EQ(controller->delegate().lock().get(), static_cast<BaseRestControllerDelegate*>(m.get()));
    }
    EXPECT_TRUE(m->maintainanceControllerRestController()->authenticationDelegate().expired());
}

}  // namespace
}  // namespace velisto
