// The key list, its members and the developers' English texts.

#include <gtest/gtest.h>

#include <set>

#include "framework/L10n/L10n.h"
#include "framework/L10n/L10nStringTable.h"

namespace {

using framework::L10n;
using framework::L10nArgumentKind;

TEST(L10nNamingTest, NamesFollowFromKeys) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"accept_call", "acceptCall"},
        {"CallCenter_ActiveQueueCount", "callCenterActiveQueueCount"},
        {"IDS_CALL_END_REASON_ENDED_BY_NO_USER", "idsCallEndReasonEndedByNoUser"},
        {"number_category_ISDN", "numberCategoryISDN"},
        {"secure_SIP_settings", "secureSIPSettings"},
        {"iOSContact", "iosContact"},
        {"IMAutoOnPhone_footer", "imAutoOnPhoneFooter"},
        {"reportProblem_Describe_the_problem", "reportProblemDescribeTheProblem"},
        {"DevicesPlural", "devicesPlural"},
        {"dial_Now", "dialNow"},
        {"__a__b_", "ab"}, {"x__URL_text", "xurlText"},
        {"delete", "delete_"},
    };
    for (const auto& [key, name] : rows) EXPECT_EQ(framework::l10nMemberName(key), name) << key;
}

TEST(L10nKeyListTest, EveryKeyHasItsMemberAndAnEnglishText) {
    const auto& keys = framework::l10nKeyList();
    size_t formats = 0;
    std::set<std::string_view> names;
    std::set<std::string_view> seenKeys;
    for (const auto& row : keys) {
        EXPECT_EQ(framework::l10nMemberName(row.key), row.member) << row.key;
        EXPECT_TRUE(names.insert(row.member).second) << row.member;
        EXPECT_TRUE(seenKeys.insert(row.key).second) << row.key;
        EXPECT_FALSE(row.english.empty()) << row.key;
        EXPECT_EQ(row.key.find('%'), std::string_view::npos) << row.key;
        const auto kinds = framework::l10nConversionKinds(row.english);
        ASSERT_TRUE(kinds.has_value()) << row.key;
        // A static text holds no conversion but "%%"; a format's conversions
        // match its arguments' kinds.
        EXPECT_EQ(*kinds, row.kinds) << row.key;
        EXPECT_EQ(row.isFormat, !row.kinds.empty()) << row.key;
        formats += row.isFormat ? 1 : 0;
    }
    EXPECT_EQ(keys.size(), 911u);
    EXPECT_EQ(formats, 64u);
}

TEST(L10nKeyListTest, MembersGiveTheEnglishTexts) {
    // The names and texts other parts of the program were built on.
    EXPECT_EQ(L10n::unknown(), "Unknown");
    EXPECT_EQ(L10n::defaultIcon(), "Default");
    EXPECT_EQ(L10n::numberCategoryISDN(), "ISDN");
    EXPECT_EQ(L10n::numberCategoryWork() + " 2", "Work 2");
    EXPECT_EQ(L10n::pepDefaultMessage2(), "Out for lunch");
    EXPECT_EQ(L10n::codecG711a(), "G.711 a-law");
    EXPECT_EQ(L10n::delete_(), "Delete");
    EXPECT_EQ(&L10n::cancel(), &L10n::cancel());

    EXPECT_EQ(L10n::callsInGroupNotification(3, 2, "Ann"), "3 calls from 2 contacts, last from Ann");
    EXPECT_EQ(L10n::callsInGroupNotification(-1, 2, 42), "-1 calls from 2 contacts, last from 42");
    EXPECT_EQ(L10n::nSelected(5), "5 selected");
    EXPECT_EQ(L10n::walkthroughLocalContactsDesc("A", std::string("B"), 1.5), "A shows the contacts of B next to those of 1.5.");
    EXPECT_EQ(L10n::sendMessageInExtensionError("no chat"), "The message could not be sent: no chat");
}

}  // namespace
