// The system settings links: the four published links, the opening queued
// from any thread onto the main queue, the log lines of both answers.

#include <gtest/gtest.h>

#include <thread>

#include "ServiceTestSupport.h"
#include "app/Util/Extensions/SystemPreferenceTarget.h"
#include "platform/ManualRunLoop.h"

namespace {

using app::SystemPreferenceTarget;

TEST(SystemSettingsTest, FourPublishedLinks) {
    EXPECT_EQ(app::systemPreferenceURL(SystemPreferenceTarget::notification),
              "x-apple.systempreferences:com.apple.preference.notifications");
    EXPECT_EQ(app::systemPreferenceURL(SystemPreferenceTarget::general), "x-apple.systempreferences:");
    EXPECT_EQ(app::systemPreferenceURL(SystemPreferenceTarget::microphone),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    EXPECT_EQ(app::systemPreferenceURL(SystemPreferenceTarget::contacts),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts");
}

TEST(SystemSettingsTest, CallFromAnotherThreadOpensOnceFromTheMainQueue) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    auto logger = qvlogging::Logger::create("settings");
    auto capture = std::make_shared<apptest::LogCapture>();
    logger->add(capture);
    std::vector<std::string> opened;
    std::vector<bool> onMain;
    bool answer = false;
    app::SystemSettingsOpener::Environment env;
    env.mainQueue = [loop](std::function<void()> work) { loop->post(std::move(work)); };
    env.isURL = [](const std::string& text) { return text.find(':') != std::string::npos; };
    env.open = [&](const std::string& url) {
        opened.push_back(url);
        onMain.push_back(loop->isMainThread());
        return answer;
    };
    env.logger = logger;
    app::SystemSettingsOpener opener(env);
    loop->runPending();  // the pumping thread is the main thread from here on
    std::thread([&] { opener.openAppSettings(SystemPreferenceTarget::general); }).join();
    EXPECT_TRUE(opened.empty());
    loop->runPending();
    EXPECT_EQ(opened, std::vector<std::string>{"x-apple.systempreferences:"});
    EXPECT_EQ(onMain, std::vector<bool>{true});
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "did open URL with success: false"));
    answer = true;
    opener.open(SystemPreferenceTarget::microphone);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "did open URL with success: true"));
    EXPECT_EQ(opened.size(), 2u);
}

TEST(SystemSettingsTest, TextThatIsNoLinkIsLoggedAndNotOpened) {
    auto logger = qvlogging::Logger::create("settings");
    auto capture = std::make_shared<apptest::LogCapture>();
    logger->add(capture);
    int opens = 0;
    app::SystemSettingsOpener opener({[](std::function<void()> work) { work(); },
                                      [](const std::string&) { return false; },
                                      [&](const std::string&) { return ++opens, true; }, logger});
    opener.open(SystemPreferenceTarget::contacts);
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error,
                             "Could not convert x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts to url"));
}

}  // namespace
