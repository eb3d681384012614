#pragma once
// The fixture of tests against a real chat store: a chat repository opened
// on a new SQLCipher file in a temporary folder of its own, closed at the
// end of the case.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/DazErer/AppRepostoryExtensions.h"
#include "testsupport/TempDir.h"

namespace apptest {

class TempChatStore : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = testsupport::TempDir::create("chatstore");
        ASSERT_TRUE(made.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(made.value()));
        ASSERT_TRUE(repository_->openStore((dir_->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 3)).ok());
    }
    void TearDown() override { repository_->closeStore(); }

    std::unique_ptr<testsupport::TempDir> dir_;
    std::shared_ptr<framework::ChatRepository> repository_ = std::make_shared<framework::ChatRepository>();
};

}  // namespace apptest
