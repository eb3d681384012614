#pragma once
// Installs a hand-pumped main loop on a fake clock and a log collector on the
// shared SIP logger for each test.

#include "LogCollector.h"

#include <platform/MainQueue.h>
#include <platform/ManualRunLoop.h>
#include <testsupport/TestMainQueue.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace sipcoretest {

class MainLoopFixture : public testing::Test {
protected:
    void SetUp() override {
        sip::SIPLogger::shared().setExternalLogger(log);
    }
    void TearDown() override {
        loop->runPending();
        sip::SIPLogger::shared().setExternalLogger(nullptr);
    }
    static std::chrono::milliseconds ms(long long n) { return std::chrono::milliseconds(n); }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<LogCollector> log = std::make_shared<LogCollector>(true);
};

}  // namespace sipcoretest
