#pragma once
// Installs a hand-pumped main loop on a fake clock for one test.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace vidodidovar::testing {

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        start_ = loop_->fakeClock().now();
    }
    void TearDown() override { loop_->runPending(); }

    // Milliseconds of fake time since the test began.
    long long elapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(loop_->fakeClock().now() - start_).count();
    }
    void advanceMs(long long ms) { loop_->advance(std::chrono::milliseconds(ms)); }

    testsupport::TestMainQueue mainQueue_;
    std::shared_ptr<platform::ManualRunLoop> loop_ = mainQueue_.loop();
    platform::Clock::time_point start_;
};

}  // namespace vidodidovar::testing
