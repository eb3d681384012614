// The application's standard-defaults readers and registered defaults.

#include <gtest/gtest.h>

#include "ServiceTestSupport.h"
#include "app/Util/QZUserDefaults.h"
#include "framework/UserDefaults/SettingCoder.h"

namespace {

using app::QZUserDefaults;

class StandardDefaults : public apptest::ServiceFixture {
protected:
    void TearDown() override {
        QZUserDefaults::registerDefaults({});
        ServiceFixture::TearDown();
    }
    void put(std::string_view key, platform::DefaultsValue value) { ASSERT_TRUE(preferences->set(key, value).ok()); }
};

TEST_F(StandardDefaults, KeyNames) {
    using K = QZUserDefaults::Keys;
    const std::vector<std::pair<K, std::string>> rows{{K::isFirstAppLaunch, "kFirstLaunch"},
                                                      {K::serverType, "kServerType"},
                                                      {K::sipSubscriptions, "sipSubscriptions_"},
                                                      {K::includesCallsInRecents, "includesCallsInRecents"},
                                                      {K::timelineCallIDs, "timelineCallIDs"},
                                                      {K::chatAttchmentsEnabled, "chatAttchmentsEnabled"}};
    for (const auto& [key, name] : rows) EXPECT_EQ(QZUserDefaults::rawValue(key), name);
}

TEST_F(StandardDefaults, RegisteredValueIsReadUntilOneIsStoredAndNeverWritten) {
    QZUserDefaults::registerDefaults({{QZUserDefaults::Keys::includesCallsInRecents, platform::DefaultsValue(true)}});
    EXPECT_EQ(QZUserDefaults::optBoolForKey(*preferences, "includesCallsInRecents", *logger), std::optional<bool>(true));
    EXPECT_FALSE(preferences->object("includesCallsInRecents").has_value());
    put("includesCallsInRecents", false);
    EXPECT_EQ(QZUserDefaults::optBoolForKey(*preferences, "includesCallsInRecents", *logger), std::optional<bool>(false));
}

TEST_F(StandardDefaults, Readers) {
    put("s", std::string("text"));
    put("zero", std::int64_t{0});
    put("d", 12.5);
    EXPECT_EQ(QZUserDefaults::optBoolForKey(*preferences, "s", *logger), std::nullopt);
    EXPECT_EQ(QZUserDefaults::optBoolForKey(*preferences, "missing", *logger), std::nullopt);
    const auto before = capture->lines().size();
    EXPECT_EQ(QZUserDefaults::optBoolForKey(*preferences, "zero", *logger), std::optional<bool>(false));
    EXPECT_EQ(capture->lines().size(), before + 1);
    EXPECT_EQ(QZUserDefaults::string(*preferences, "s"), std::optional<std::string>("text"));
    EXPECT_EQ(QZUserDefaults::string(*preferences, "zero"), std::nullopt);
    EXPECT_EQ(QZUserDefaults::date(*preferences, "d"), std::optional<framework::Date>(framework::Date{12.5}));
    EXPECT_EQ(QZUserDefaults::date(*preferences, "s"), std::nullopt);

    const std::vector<std::pair<std::int64_t, std::optional<framework::Codec>>> codecs{
        {-1, framework::Codec::no}, {0, std::nullopt}, {5, framework::Codec::opus}, {6, std::nullopt}};
    for (const auto& [raw, codec] : codecs) {
        put("codec", raw);
        put("badcodec", raw);
        EXPECT_EQ(QZUserDefaults::codec(*preferences), codec) << raw;
        EXPECT_EQ(QZUserDefaults::badCodec(*preferences), codec) << raw;
    }
}

TEST_F(StandardDefaults, ProvisioningData) {
    EXPECT_EQ(QZUserDefaults::appProvisioningData(*preferences), std::nullopt);
    put("AppProvisioningData", platform::DefaultsValue::Data{'{', 'x'});
    EXPECT_EQ(QZUserDefaults::appProvisioningData(*preferences), std::nullopt);
    framework::AppProvisioningData data;
    data.rForeground = true;
    const auto json = framework::SettingCoder<framework::AppProvisioningData>::encode(data);
    ASSERT_TRUE(json.ok());
    put("AppProvisioningData", platform::DefaultsValue::Data(json.value().begin(), json.value().end()));
    EXPECT_EQ(QZUserDefaults::appProvisioningData(*preferences), data);
}

}  // namespace
