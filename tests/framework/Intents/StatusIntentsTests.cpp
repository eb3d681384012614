// Status and do-not-disturb intents: raw values, codes and archives.

#include <gtest/gtest.h>

#include "framework/Intents/StatusIntents.h"

namespace {

using namespace framework;

TEST(StatusIntentsTest, RawValues) {
    struct Row {
        std::int64_t raw;
        bool status, dndState, updateCode, dndCode;
    };
    // Each flag says whether that converter accepts the number at all. Acceptance differs by type:
    // 3 is a status and a code in both response types but no do-not-disturb state, and 100 is only
    // a do-not-disturb response code. None of the four accepts -1, 7 or 99.
    const std::vector<Row> rows = {
        {-1, false, false, false, false}, {0, true, true, true, true},     {2, true, true, true, true},
        {3, true, false, true, true},     {4, false, false, true, true},   {6, false, false, true, true},
        {7, false, false, false, false},  {99, false, false, false, false}, {100, false, false, false, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(statusFromRaw(row.raw).has_value(), row.status) << row.raw;
        EXPECT_EQ(dndIntentStateFromRaw(row.raw).has_value(), row.dndState) << row.raw;
        EXPECT_EQ(updateStatusIntentResponseCodeFromRaw(row.raw).has_value(), row.updateCode) << row.raw;
        EXPECT_EQ(dndChangeIntentResponseCodeFromRaw(row.raw).has_value(), row.dndCode) << row.raw;
    }
    EXPECT_EQ(dndChangeIntentResponseCodeFromRaw(100), DNDChangeIntentResponseCode::custom);
    EXPECT_EQ(statusFromRaw(3), Status::dnd);
    // The bool picks one of the two explicit states, while a default-built intent stays unknown,
    // so "no choice made" remains distinct from off.
    EXPECT_EQ(DNDChangeIntent::withDnd(true).dndState, DNDIntentState::dndOn);
    EXPECT_EQ(DNDChangeIntent::withDnd(false).dndState, DNDIntentState::dndOff);
    EXPECT_EQ(DNDChangeIntent{}.dndState, DNDIntentState::unknown);
}

TEST(StatusIntentsTest, ArchivesKeepParametersButNotResponseCodes) {
    const UpdateStatusIntent status{Status::away, true, "Lunch"};
    ASSERT_TRUE(UpdateStatusIntent::fromJSON(status.toJSON()).ok());
    EXPECT_EQ(UpdateStatusIntent::fromJSON(status.toJSON()).value(), status);
    // An empty object is a valid archive: missing members take their defaults.
    EXPECT_EQ(UpdateStatusIntent::fromJSON("{}").value(), UpdateStatusIntent{});
    EXPECT_EQ(DNDChangeIntent::fromJSON(DNDChangeIntent::withDnd(false).toJSON()).value(), DNDChangeIntent::withDnd(false));
    // A number with no matching state does not fail the decode; 7 falls back to unknown. A wrong
    // shape does fail it, as the array and the three nested objects below show.
    EXPECT_EQ(DNDChangeIntent::fromJSON(R"({"dndState":7})").value().dndState, DNDIntentState::unknown);
    EXPECT_FALSE(DNDChangeIntent::fromJSON("[1]").ok());
    EXPECT_FALSE(DNDChangeIntent::fromJSON(R"({"a":{"b":{"c":1}}})").ok());

    // The code goes in as success and comes out as unspecified, while the activity survives. A
    // decoded response therefore cannot tell how the intent ended.
    const DNDChangeIntentResponse response{DNDChangeIntentResponseCode::success, UserActivity{"dnd"}};
    const auto decoded = DNDChangeIntentResponse::fromJSON(response.toJSON());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().code, DNDChangeIntentResponseCode::unspecified);
    EXPECT_EQ(decoded.value().userActivity, UserActivity{"dnd"});
    EXPECT_EQ(UpdateStatusIntentResponse::fromJSON(
                  UpdateStatusIntentResponse{UpdateStatusIntentResponseCode::success, std::nullopt}.toJSON())
                  .value()
                  .code,
              UpdateStatusIntentResponseCode::unspecified);

    EXPECT_EQ(StatusResolutionResult::confirmationRequired(Status::dnd).kind,
              StatusResolutionResult::Kind::confirmationRequired);
    EXPECT_EQ(DNDIntentStateResolutionResult::success(DNDIntentState::dndOn).value, DNDIntentState::dndOn);
}

}  // namespace
