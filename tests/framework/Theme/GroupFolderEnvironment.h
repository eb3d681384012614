#pragma once
// The process's settings in a temporary app-group folder for the whole
// test program (the shared settings store and theme manager read it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace viewtest {

class GroupFolder : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/theme-group-XXXXXX";
        dir_ = mkdtemp(pattern);
        setenv("CALVORIA_APP_GROUP_DIR", dir_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

private:
    std::string dir_;
};

}  // namespace viewtest
