// The application library takes the platform runtime from QVRCore only: the
// SIP layer's main-queue work reaches the loop the test installs, and a value
// the application stores in the standard suite is the SIP layer's at once.

#include <gtest/gtest.h>

#include <string>

#include "pjsipkit/Dispatch.h"
#include "pjsipkit/SIPSettings.h"
#include "pjsipkit/SIPStunManager.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/TempDir.h"

namespace {

TEST(OneRuntime, SipLayerAndApplicationShareTheMainQueue) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    bool ran = false;
    sip::Dispatch::main([&ran] { ran = true; });
    EXPECT_EQ(loop->runPending(), 1u);
    EXPECT_TRUE(ran);
}

TEST(OneRuntime, SipLayerAndApplicationShareTheStandardSuite) {
    auto dir = testsupport::TempDir::create("one-suite");
    ASSERT_TRUE(dir);
    const testsupport::ScopedEnvironment group({{"CALVORIA_APP_GROUP_DIR", dir->path().string()}});
    auto suite = platform::DefaultsSuite::standard();
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->set(sip::SIPStunManager::kStunHostKey, std::string("stun.one.example")).ok());
    sip::SIPSettings settings;
    EXPECT_EQ(sip::SIPStunManager(nullptr, &settings).loadStun(), "stun.one.example");
}

}  // namespace
