#include <framework/Edition/CalvoriaConfig.h>
#include <framework/Edition/Davirazizu.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

const framework::EditionValues& oddEditionValues();

namespace {

using framework::CalvoriaConfig;
using framework::Davirazizu;
using framework::DavirazizuConfig;

// An edition that states only what it must: the switches keep their defaults.
class MinimalConfig : public DavirazizuConfig {
public:
    std::string defaultServer() const override { return "s"; }
    std::optional<std::string> CallProviderTemplate() const override { return std::nullopt; }
    std::string appgroup() const override { return "group.min"; }
    int pushType() const override { return 1; }
    std::optional<std::string> appCenterIDLive() const override { return std::nullopt; }
    std::optional<std::string> appCenterIDBeta() const override { return std::nullopt; }
    std::vector<char> automaticlyChoosableAccounts() const override { return {}; }
    std::string mainAppIdentifier() const override { return "m"; }
    std::string privacyURL() const override { return "p"; }
    std::string ringtoneName() const override { return "r"; }
    std::optional<std::string> appCenterIDMac() const override { return std::nullopt; }
    std::optional<std::string> appCenterIDMacBeta() const override { return std::nullopt; }
    std::optional<std::string> appCenterIDMacAlpha() const override { return std::nullopt; }
    std::string defaultAppIconFilename() const override { return "i"; }
    std::string name() const override { return "n"; }
};

class EncryptionOffConfig : public MinimalConfig {
public:
    bool disableChatEncyption() const override { return true; }
};

TEST(EditionConfig, SwitchesDefaultToFalseAndQueriesFollowTheRequirements) {
    MinimalConfig minimal;
    EXPECT_FALSE(minimal.disableChatEncyption());
    EXPECT_FALSE(minimal.makeIPDefaultOnActivate());
    EXPECT_FALSE(minimal.disableAppIconSelection());
    EXPECT_FALSE(minimal.shouldDisableChatEncryption());
    EXPECT_EQ(minimal.getAppGroup(), "group.min");

    EncryptionOffConfig off;
    EXPECT_TRUE(off.shouldDisableChatEncryption());
}

TEST(EditionConfig, BuiltEditionIsCompleteWithSwitchesOff) {
    const DavirazizuConfig& config = Davirazizu::config();
    EXPECT_FALSE(config.name().empty());
    EXPECT_FALSE(config.defaultServer().empty());
    EXPECT_FALSE(config.appgroup().empty());
    EXPECT_EQ(config.getAppGroup(), config.appgroup());
    EXPECT_FALSE(config.mainAppIdentifier().empty());
    EXPECT_FALSE(config.privacyURL().empty());
    EXPECT_FALSE(config.ringtoneName().empty());
    EXPECT_FALSE(config.defaultAppIconFilename().empty());
    EXPECT_FALSE(config.automaticlyChoosableAccounts().empty());
    // The build's edition states none of the three switches.
    EXPECT_FALSE(config.disableChatEncyption());
    EXPECT_FALSE(config.makeIPDefaultOnActivate());
    EXPECT_FALSE(config.disableAppIconSelection());
    // Identifiers that were not supplied are absent, never empty text.
    for (const auto& id : {config.appCenterIDLive(), config.appCenterIDBeta(), config.appCenterIDMac(),
                           config.appCenterIDMacBeta(), config.appCenterIDMacAlpha()}) {
        if (id) {
            EXPECT_FALSE(id->empty());
        }
    }
}

TEST(EditionConfig, ConfigIsOneInstanceEvenWhenFirstAskedFromManyThreads) {
    std::vector<const DavirazizuConfig*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &Davirazizu::config(); });
    }
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, &Davirazizu::config());
}

TEST(EditionConfig, GeneratorCarriesEveryValueOfTheEditionFile) {
    CalvoriaConfig odd(oddEditionValues());
    EXPECT_EQ(odd.name(), "Odd \"Edition\" \\ \xC3\x9C");
    EXPECT_EQ(odd.defaultServer(), "pbx.odd.example");
    EXPECT_EQ(odd.CallProviderTemplate(), std::nullopt);
    EXPECT_EQ(odd.appgroup(), "group.example.odd");
    EXPECT_EQ(odd.getAppGroup(), "group.example.odd");
    EXPECT_EQ(odd.pushType(), -3);
    EXPECT_EQ(odd.appCenterIDLive(), std::nullopt);
    EXPECT_EQ(odd.appCenterIDBeta(), std::nullopt);
    EXPECT_TRUE(odd.disableChatEncyption());
    EXPECT_TRUE(odd.shouldDisableChatEncryption());
    EXPECT_EQ(odd.automaticlyChoosableAccounts(), (std::vector<char>{'a', ';', '?', 'z'}));
    EXPECT_FALSE(odd.makeIPDefaultOnActivate());
    EXPECT_FALSE(odd.disableAppIconSelection());
    EXPECT_EQ(odd.mainAppIdentifier(), "org.example.odd");
    EXPECT_EQ(odd.privacyURL(), "https://odd.example/privacy?x=1&y=\"2\"");
    EXPECT_EQ(odd.ringtoneName(), "odd tone");
    EXPECT_EQ(odd.appCenterIDMac(), "mac-live-id");
    // A desktop channel without an identifier is absent, not empty text.
    EXPECT_EQ(odd.appCenterIDMacBeta(), std::nullopt);
    EXPECT_EQ(odd.appCenterIDMacAlpha(), std::nullopt);
    EXPECT_EQ(odd.defaultAppIconFilename(), "OddIcon");
}

}  // namespace
