/*
 * Checks the plain functions behind the provisioned settings with literal input, without a server
 * or a store: the mapping between keys and their texts, the feature mode numbers, and the readers
 * that look up, split and trim values. A key has two texts, the raw value used in the server's
 * list and the toString name, and they can differ, so the tests keep them apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "framework/ServerSettings/IMFeatureMode.h"
#include "framework/ServerSettings/ServerSettingReaders.h"

namespace {

using framework::VelistoFavoritenKey;
using velisto::ProvisionSettingResponseDTO;

ProvisionSettingResponseDTO entry(std::string key, std::string value) {
    ProvisionSettingResponseDTO dto;
    dto.keyName = std::move(key);
    dto.value = std::move(value);
    return dto;
}

// The set catches two keys with one raw value, for which the reverse lookup could return only one
// of them.
TEST(ServerSettingKey, RawValuesRoundTripExactly) {
    std::set<std::string> seen;
    for (auto key : framework::kAllVelistoFavoritenKeys) {
        const std::string raw = framework::rawValue(key);
        EXPECT_TRUE(seen.insert(raw).second) << "duplicate raw value " << raw;
        EXPECT_EQ(framework::velistoFavoritenKeyFromRawValue(raw), key) << raw;
    }
    EXPECT_EQ(framework::velistoFavoritenKeyFromRawValue("chatStatusFixed"), VelistoFavoritenKey::statusFixedOnServer);
    EXPECT_EQ(framework::velistoFavoritenKeyFromRawValue("imPepDefaultMessages"), VelistoFavoritenKey::imPepKey);
    // The match is exact: the toString name, another case, a leading blank and empty text all find
    // no key.
    for (const char* text : {"statusFixedOnServer", "ChatStatusFixed", " chatStatusFixed", ""})
        EXPECT_FALSE(framework::velistoFavoritenKeyFromRawValue(text).has_value()) << '"' << text << '"';
    EXPECT_STREQ(framework::toString(VelistoFavoritenKey::availableThemes), "availableThemes");
    EXPECT_STREQ(framework::rawValue(VelistoFavoritenKey::availableThemes), "availableSkinsiOS");
}

// Tries the numbers just outside the range, -1 and 3, which give no mode instead of a nearest one.
TEST(ServerSettingKey, FeatureModeWireValues) {
    EXPECT_EQ(framework::imFeatureModeFromWireValue(0), framework::IMFeatureMode::off);
    EXPECT_EQ(framework::imFeatureModeFromWireValue(2), framework::IMFeatureMode::onAutoStart);
    EXPECT_FALSE(framework::imFeatureModeFromWireValue(3).has_value());
    EXPECT_FALSE(framework::imFeatureModeFromWireValue(-1).has_value());
    EXPECT_STREQ(framework::toString(framework::IMFeatureMode::onAutoStart), "onAutoStart");
}

TEST(ServerSettingReaders, LookupTakesFirstMatchAndMissingKeysKeepOrder) {
    const std::vector<ProvisionSettingResponseDTO> list = {
        entry("unrelated", ""),
        entry("enableSRTP", "true"),
        entry("enableSRTP", "false"),
        entry("chatStatusFixed", ""),
    };
    EXPECT_EQ(framework::value(VelistoFavoritenKey::enableSRTP, list), "true");
    // A key that is present with an empty value yields an empty string; only an absent key yields
    // no value.
    EXPECT_EQ(framework::value(VelistoFavoritenKey::statusFixedOnServer, list), "");
    EXPECT_FALSE(framework::value(VelistoFavoritenKey::showSRTPSetting, list).has_value());

    const auto missing = framework::missingKeys(list);
    // The list covers two of the 17 known keys, since the repeated enableSRTP counts once and
    // "unrelated" not at all, which leaves 15.
    EXPECT_EQ(missing.size(), 15u);
    EXPECT_EQ(missing.front(), VelistoFavoritenKey::maxinternlength);
    EXPECT_EQ(std::find(missing.begin(), missing.end(), VelistoFavoritenKey::enableSRTP), missing.end());

    // With nothing provisioned, the result is the whole key table in table order.
    const auto all = framework::missingKeys({});
    EXPECT_TRUE(std::equal(all.begin(), all.end(), framework::kAllVelistoFavoritenKeys.begin(),
                           framework::kAllVelistoFavoritenKeys.end()));
}

TEST(ServerSettingReaders, ParseSettingList) {
    using L = std::vector<std::string>;
    // Only an array made up of strings is read as JSON. Other text is split at each comma and not
    // trimmed, so ["a",1] falls into the pieces ["a" and 1]. Empty text gives one empty piece,
    // while [] gives none.
    const std::vector<std::pair<std::string, L>> rows = {
        {"", L{""}},
        {"*", L{"*"}},
        {R"(["dark","light"])", L{"dark", "light"}},
        {"[]", L{}},
        {R"(["a",1])", L{R"(["a")", "1]"}},
        {"a,,b", L{"a", "", "b"}},
        {"a, b,", L{"a", " b", ""}},
        {R"({"a":"b"})", L{R"({"a":"b"})"}},
    };
    for (const auto& [input, expected] : rows) EXPECT_EQ(framework::parseSettingList(input), expected) << input;
}

// Trimming touches only the ends of a message, so blanks inside it stay. An empty message keeps
// its place, short lists are filled up with empty strings, and of the seven messages below the
// last two are dropped.
TEST(ServerSettingReaders, StatusMessagesAreTrimmedToExactlyFive) {
    using L = std::vector<std::string>;
    EXPECT_EQ(framework::normalizedStatusMessages({}), L(5, ""));
    EXPECT_EQ(framework::normalizedStatusMessages({" a ", "\tb\n", "", "d", "e\r\n", "f", "g"}),
              (L{"a", "b", "", "d", "e"}));
    EXPECT_EQ(framework::normalizedStatusMessages({"x", " in  side ", "z"}), (L{"x", "in  side", "z", "", ""}));
}

}  // namespace
