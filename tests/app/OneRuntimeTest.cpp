// The application library takes the platform runtime from QVRCore only: the
// SIP layer's main-queue work reaches the loop the test installs.

#include <gtest/gtest.h>

#include "pjsipkit/Dispatch.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"

namespace {

TEST(OneRuntime, SipLayerAndApplicationShareTheMainQueue) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::MainQueue::install(loop);
    bool ran = false;
    sip::Dispatch::main([&ran] { ran = true; });
    EXPECT_EQ(loop->runPending(), 1u);
    EXPECT_TRUE(ran);
    platform::MainQueue::uninstall();
}

}  // namespace
