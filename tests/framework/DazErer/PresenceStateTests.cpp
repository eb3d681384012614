// Presence values as avatars show them: derivation, colours and equality.

#include <gtest/gtest.h>

#include "DazErerKit/PEPState.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "framework/Theme/ThemeManager.h"

#include <nlohmann/json.hpp>

namespace {

using dazererkit::PEPState;
using framework::AvatarStateInfo;

TEST(PresenceStateTest, ChatStateFollowsThePresenceValue) {
    const auto info = AvatarStateInfo::from(AvatarStateInfo::AvatarState::available, PEPState::fromGlobal(2, "lunch"));
    EXPECT_EQ(info.chatState, AvatarStateInfo::ChatState::away);
    EXPECT_EQ(info.pepState.text, "lunch");
    const auto empty = AvatarStateInfo::empty();
    EXPECT_EQ(empty.state, AvatarStateInfo::AvatarState::alienUser);
    EXPECT_EQ(empty.chatState, AvatarStateInfo::ChatState::no);
    EXPECT_EQ(empty.pepState.kind, PEPState::Kind::unknown);
}

TEST(PresenceStateTest, ColoursComeFromTheCurrentTheme) {
    const auto& theme = *framework::ThemeManager::shared().current();
    EXPECT_EQ(framework::color(PEPState{}), framework::color(PEPState::fromGlobal(1, std::nullopt)));
    EXPECT_EQ(framework::color(PEPState{}), theme.quorvinGreen());
    EXPECT_EQ(framework::color(PEPState::fromGlobal(3, std::nullopt)), theme.quorvinOrange());
    EXPECT_EQ(framework::color(AvatarStateInfo::ChatState::no), framework::SystemColors::clear());
    EXPECT_EQ(framework::color(AvatarStateInfo::AvatarState::onPhone), theme.quorvinRed());
}

TEST(PresenceStateTest, EqualityComparesCanonicallyEquivalentTexts) {
    EXPECT_EQ(PEPState::fromGlobal(1, std::nullopt), PEPState::fromGlobal(1, std::nullopt));
    EXPECT_NE(PEPState::fromGlobal(1, std::nullopt), PEPState::fromGlobal(1, ""));
    EXPECT_NE(PEPState::fromGlobal(1, std::nullopt), PEPState::fromGlobal(2, std::nullopt));
    // "Café" composed (U+00E9) and decomposed (e + U+0301).
    EXPECT_EQ(PEPState::fromGlobal(2, "Caf\u00E9"), PEPState::fromGlobal(2, "Cafe\u0301"));
    EXPECT_NE(PEPState::fromGlobal(2, "Cafe"), PEPState::fromGlobal(2, "Caf\u00E9"));
    EXPECT_EQ(PEPState::fromGlobal(0, "x"), PEPState{});
}

TEST(PresenceStateTest, StatusTextsFallBackToTheLocalizedDefaults) {
    EXPECT_EQ(PEPState::fromGlobal(3, std::nullopt).message(), dazererkit::DazErerLocalization::dndMessage());
    EXPECT_EQ(PEPState::fromGlobal(3, "busy").message(), "busy");
    EXPECT_EQ(PEPState::fromGlobal(1, "").message(), "");
    EXPECT_EQ(PEPState{}.message(), "");
    EXPECT_EQ(PEPState{}.messageOrNil(), "");
    EXPECT_FALSE(PEPState::fromGlobal(1, std::nullopt).messageOrNil());
}

TEST(PresenceStateTest, JsonFormsOfPresenceValues) {
    using nlohmann::json;
    EXPECT_EQ(dazererkit::encodePEPState(PEPState{}), (json{{"state", 0}, {"message", ""}}));
    EXPECT_EQ(dazererkit::encodePEPState(PEPState::fromGlobal(3, std::nullopt)), (json{{"state", 3}, {"message", nullptr}}));
    EXPECT_EQ(*dazererkit::decodePEPState(json{{"state", 2}}), PEPState::fromGlobal(2, std::nullopt));
    for (const json& doc : {json{{"state", "2"}, {"message", "x"}}, json{{"state", 5}}, json{{"message", "x"}}}) {
        EXPECT_EQ(*dazererkit::decodePEPState(doc), PEPState{}) << doc.dump();
    }
    EXPECT_FALSE(dazererkit::decodePEPState(json::array()).ok());
    const auto& dates = dazererkit::referenceDateCoding();
    const json info = json::parse(R"({"manual":{"state":1,"message":"in"},"auto":{"stats":{"state":0},"validUntil":10.5},
        "onPhone":{"isOnPhone":1}})");
    const auto read = dazererkit::decodePEPStateInfo(info, dates);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->manual.text, "in");
    ASSERT_TRUE(read->autoStatus.validUntil);
    EXPECT_EQ(dazererkit::encodePEPStateInfo(*read, dates)["auto"]["validUntil"], 10.5);
    auto badPhone = info;
    badPhone["onPhone"]["isOnPhone"] = 3;
    EXPECT_FALSE(dazererkit::decodePEPStateInfo(badPhone, dates).ok());
    auto badDate = info;
    badDate["auto"]["validUntil"] = "tomorrow";
    EXPECT_FALSE(dazererkit::decodePEPStateInfo(badDate, dates).ok());
    auto noManual = info;
    noManual.erase("manual");
    EXPECT_FALSE(dazererkit::decodePEPStateInfo(noManual, dates).ok());
}

}  // namespace
