#pragma once
// A fixture for chat tests against prosody: a test CA, a prosody with the
// users alice (password "pw-alice") and bob ("pw-bob"), a temporary folder,
// and the bridge trusting the server's CA. Every engine is deleted at the end.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "DazErerKit/AppInterfaceBridge.h"
#include "HelperProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

namespace dazererkittest {

class TwoUserProsodyTest : public ::testing::Test {
protected:
    explicit TwoUserProsodyTest(std::string folderPrefix) : folderPrefix_(std::move(folderPrefix)) {}

    void SetUp() override
    {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        ca_ = std::move(ca).value();
        auto server = testsupport::ProsodyServer::start(*ca_);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(server).value();
        ASSERT_TRUE(server_->registerUser("alice", "pw-alice"));
        ASSERT_TRUE(server_->registerUser("bob", "pw-bob"));
        auto dir = testsupport::TempDir::createInMemory(folderPrefix_);
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        dazererkit::AppInterfaceBridge::setTrustedCaFile(server_->caFile().string());
    }
    void TearDown() override { dazererkit::AppInterfaceBridge::deleteEngine(); }

    template <class Pred>
    bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return chattest::waitUntil(pred, limit);
    }

    std::unique_ptr<testsupport::TestCa> ca_;
    std::unique_ptr<testsupport::ProsodyServer> server_;
    std::unique_ptr<testsupport::TempDir> dir_;

private:
    std::string folderPrefix_;
};

}  // namespace dazererkittest
