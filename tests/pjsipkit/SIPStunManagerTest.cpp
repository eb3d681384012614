/*
 * Checks which STUN server text the manager picks from two defaults keys and the settings'
 * fallback, and how the look-up helper tells addresses from names and resolves a name. The manager
 * tests write the keys to a suite in a temporary folder, build a manager over suite and settings,
 * and compare the text from loadStun(), where empty stands for no server. The look-up tests need
 * no suite, but their cache lasts as long as the process, so a name must be unknown when its test
 * begins.
 */
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStunManager.h>

#include "StunLookup.h"

#include <platform/DefaultsSuite.h>
#include <platform/Paths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <unistd.h>

namespace {

using platform::DefaultsValue;
using sip::SIPStunManager;

class SIPStunManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side, and the
        // tests within one, out of each other's files.
        folder = std::filesystem::temp_directory_path() / ("sipcore-stun-" + std::to_string(::getpid()) + "-" +
                                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // A fixed fallback, so the expected texts do not hang on the built-in server name.
        settings.setDefaultStunName("stun.operator.test:3478");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A fresh suite file holding exactly the given keys.
    std::shared_ptr<platform::DefaultsSuite> suiteWith(std::optional<DefaultsValue> disable,
                                                       std::optional<DefaultsValue> host) {
        // The counter gives each suite a new file, s1.json, s2.json and so on, so keys written for
        // one case cannot show up in the next.
        auto suite = platform::DefaultsSuite::atPath(folder / ("s" + std::to_string(++n) + ".json"));
        // nullopt leaves the key out altogether, which is a different case from storing false or
        // an empty text.
        if (disable) {
            EXPECT_TRUE(suite->set(SIPStunManager::kDisableStunKey, *disable).ok());
        }
        if (host) {
            EXPECT_TRUE(suite->set(SIPStunManager::kStunHostKey, *host).ok());
        }
        return suite;
    }

    std::filesystem::path folder;
    sip::SIPSettings settings;
    int n = 0;
};

TEST_F(SIPStunManagerTest, ChoiceFromTheTwoKeys) {
    struct Case {
        const char* what;
        std::optional<DefaultsValue> disable;
        std::optional<DefaultsValue> host;
        const char* expected;
    };
    // The rows fix the order of the choice: a true disable value, also as the number 1, gives an
    // empty text whatever the host is. Otherwise a host text is used as it stands, even when
    // empty, and a missing host or one of another type falls back to the settings.
    const Case cases[] = {
        {"no keys", std::nullopt, std::nullopt, "stun.operator.test:3478"},
        {"host set", std::nullopt, DefaultsValue("stun.example.org:3479"), "stun.example.org:3479"},
        {"host without port", false, DefaultsValue("stun.example.org"), "stun.example.org"},
        {"disabled wins over a host", true, DefaultsValue("stun.example.org"), ""},
        {"disabled as a number", DefaultsValue(1), std::nullopt, ""},
        {"empty host means none", std::nullopt, DefaultsValue(""), ""},
        {"host that is a number", std::nullopt, DefaultsValue(3478), "stun.operator.test:3478"},
        {"host that is a truth value", std::nullopt, DefaultsValue(true), "stun.operator.test:3478"},
    };
    for (const auto& c : cases) {
        SIPStunManager manager(suiteWith(c.disable, c.host), &settings);
        EXPECT_EQ(manager.loadStun(), c.expected) << c.what;
    }
}

TEST_F(SIPStunManagerTest, ReadAfreshAtEveryCall) {
    auto suite = suiteWith(std::nullopt, std::nullopt);
    // The manager gets a pointer to the settings, so the change made below reaches it without
    // building a new one.
    SIPStunManager manager(suite, &settings);
    EXPECT_EQ(manager.loadStun(), "stun.operator.test:3478");
    settings.setDefaultStunName("stun.changed.test:3478");
    EXPECT_EQ(manager.loadStun(), "stun.changed.test:3478");
    // Written to the suite the manager already holds; the next call has to notice it, so a value
    // remembered from an earlier call would fail.
    ASSERT_TRUE(suite->set(SIPStunManager::kDisableStunKey, true).ok());
    EXPECT_EQ(manager.loadStun(), "");
}

}  // namespace

namespace {

// The shared manager reads the process's standard suite (kept below the
// app-group folder, which the environment points at a test folder).
TEST(SIPStunManagerShared, ReadsTheStandardSuite) {
    const auto folder = std::filesystem::temp_directory_path() / ("sipcore-stun-std-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::setenv(platform::kAppGroupDirEnv, folder.c_str(), 1);
    // Asked for after the environment variable is set, since the place of the suite depends on it.
    auto standard = platform::DefaultsSuite::standard();
    ASSERT_NE(standard, nullptr);
    ASSERT_TRUE(standard->set(SIPStunManager::kStunHostKey, "stun.standard.test:3478").ok());
    EXPECT_EQ(SIPStunManager::shared().loadStun(), "stun.standard.test:3478");
    // The host key is still stored, so the empty answer shows that disabling wins in the shared
    // manager too.
    ASSERT_TRUE(standard->set(SIPStunManager::kDisableStunKey, true).ok());
    EXPECT_EQ(SIPStunManager::shared().loadStun(), "");
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The STUN server texts the engine is given: an address as it stands (with
// the default port), a name never (it is looked up apart), nonsense not at all.
TEST(StunLookupTest, OnlyAddressesGoToTheEngineDirectly) {
    // A bare IPv6 address gets brackets, or its own colons could not be told from the one before
    // the port: "2001:db8::7" becomes "[2001:db8::7]:3478". An empty port, one above 65535 such as
    // 70000, and one with letters are all refused, not replaced by the default.
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"192.0.2.7", "192.0.2.7:3478"},
        {"192.0.2.7:19302", "192.0.2.7:19302"},
        {"[2001:db8::7]:3479", "[2001:db8::7]:3479"},
        {"2001:db8::7", "[2001:db8::7]:3478"},
        {"stun.operator.test:3478", std::nullopt},
        {"localhost", std::nullopt},
        {"192.0.2.7:", std::nullopt},
        {"192.0.2.7:70000", std::nullopt},
        {"192.0.2.7:34x", std::nullopt},
        {"[2001:db8::7", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, engine] : rows) EXPECT_EQ(sip::StunLookup::numeric(text), engine) << text;
    // parse() accepts names, which numeric() turns down, and fills in the default port when the
    // text has none.
    EXPECT_EQ(sip::StunLookup::parse("stun.operator.test")->port, 3478);
    EXPECT_FALSE(sip::StunLookup::parse("stun.operator.test:0"));
}

// A look-up runs away from the caller and its answer is kept for the process.
TEST(StunLookupTest, ALookUpAnswersOnItsOwnThreadAndIsKept) {
    // Shows that the answer found later comes from this look-up and was not there before.
    EXPECT_FALSE(sip::StunLookup::cached("localhost:3478", false));
    std::promise<std::optional<std::string>> answered;
    sip::StunLookup::resolve("localhost:3478", false, [&](std::optional<std::string> found) { answered.set_value(found); });
    // May be taken after the answer has arrived, as the promise keeps the value until the future
    // asks for it.
    auto found = answered.get_future();
    ASSERT_EQ(found.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The name is resolved and the port from the text is kept with the address.
    EXPECT_EQ(found.get(), std::optional<std::string>("127.0.0.1:3478"));
    EXPECT_EQ(sip::StunLookup::cached("localhost:3478", false), std::optional<std::string>("127.0.0.1:3478"));
}

}  // namespace
