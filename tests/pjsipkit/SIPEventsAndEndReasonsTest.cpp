/*
 * Checks event names against fixed raw texts, the delivery of events to a delegate, and the
 * mapping of SIP status codes to call end reasons. Events go from text to value and back, and the
 * helper's reports are followed into a recording delegate. End reasons are checked first as keys,
 * for the codes below 1000, and then as texts looked up by those keys.
 */
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPUserInformation.h>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace {

using Event = sip::SIPEventHelper::Event;

TEST(SIPEventHelperEvent, FourteenRawValuesRoundTrip) {
    const char* raw[] = {
        "didUpdateNetworkPath",   "manualAccountTimeout",     "apiCallAddAccount",
        "apiCallRegisterAccount", "apiCallUnregstierAccount", "apiCallDelAccount",
        "apiCallAddBuddy",        "apiCallRegisterBuddy",     "apiCallUnregisterBuddy",
        "apiCallDelBuddy",        "restartReasonReachablityChangeNoAccount",
        "resetAndFreeTCPTransport", "multiSIMValues",         "supressedVoIP",
    };
    // An event added to the enum without a text here fails at this point, before the loop relies
    // on the two matching in length.
    ASSERT_EQ(std::size(raw), static_cast<std::size_t>(Event::kCount));
    std::unordered_set<Event> seen;
    for (std::size_t i = 0; i < std::size(raw); ++i) {
        const auto event = Event::fromRawValue(raw[i]);
        ASSERT_TRUE(event.has_value()) << raw[i];
        // The array is in enum order: index 4, for example, must be "apiCallUnregstierAccount".
        // Inserting or reordering an event means doing the same in the array.
        EXPECT_EQ(event->value(), static_cast<Event::Value>(i)) << raw[i];
        EXPECT_STREQ(event->rawValue(), raw[i]);
        EXPECT_STREQ(event->name(), raw[i]);
        seen.insert(*event);
    }
    // Shows that hash and equality keep the events apart, so they can serve as keys of a set.
    EXPECT_EQ(seen.size(), std::size(raw));
}

// The lookup is exact: another spelling, other letter case, an empty text or an added prefix gives
// no event rather than the nearest one.
TEST(SIPEventHelperEvent, UnknownOrDifferentlySpelledTextsGiveNoEvent) {
    for (const char* text : {"apiCallUnregisterAccount", "didupdatenetworkpath", "", "SIP_apiCallAddAccount"}) {
        EXPECT_FALSE(Event::fromRawValue(text).has_value()) << text;
    }
}

struct RecordingDelegate : sip::SIPEventHelperDelegate {
    std::vector<Event> events;
    bool metadataSeen = false;
    void eventHelper(sip::SIPEventHelper&, Event event, const std::optional<sip::SIPEventMetadata>& metadata) override {
        events.push_back(event);
        // Stays true once any report has carried metadata, so a single check at the end covers
        // them all.
        metadataSeen = metadataSeen || metadata.has_value();
    }
};

TEST(SIPEventHelper, ReportsToTheDelegateItDoesNotOwn) {
    sip::SIPEventHelper helper;
    helper.report(Event::apiCallAddAccount);  // no delegate: dropped
    auto delegate = std::make_shared<RecordingDelegate>();
    helper.setDelegate(delegate);
    helper.report(Event::resetAndFreeTCPTransport);
    // A size of one also shows that the report made before the delegate was set was not kept and
    // delivered later.
    ASSERT_EQ(delegate->events.size(), 1u);
    EXPECT_EQ(delegate->events[0], Event::resetAndFreeTCPTransport);
    EXPECT_FALSE(delegate->metadataSeen);
    // Held weakly: once the application lets go, reports are dropped.
    std::weak_ptr<RecordingDelegate> weak = delegate;
    // This drops the only strong reference; if the helper held one too, the weak pointer would not
    // expire.
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    helper.report(Event::manualAccountTimeout);
    EXPECT_EQ(helper.delegate(), nullptr);
}

TEST(SIPUserInformation, EndReasonTable) {
    using sip::SIPUserInformation::callEndReasonKey;
    struct Row {
        const char* key;
        std::vector<std::uint32_t> codes;
    };
    // The codes do not fall into ranges: 501 and 505 belong to the first row, while 500 and 502 to
    // 504 count as out of service. A code may stand in one row only, since a lookup gives one key.
    const Row rows[] = {
        {"IDS_CALL_END_REASON_ENDED_BY_Q931_CAUSE",
         {400, 405, 406, 410, 413, 414, 416, 423, 481, 482, 483, 484, 501, 505}},
        {"IDS_CALL_END_REASON_ENDED_BY_SECURITY_DENIAL", {401, 403, 407}},
        {"IDS_CALL_END_REASON_ENDED_BY_REFUSAL", {402, 603}},
        {"IDS_CALL_END_REASON_ENDED_BY_NO_USER", {404, 420, 421, 485, 604}},
        {"IDS_CALL_END_REASON_ENDED_BY_TEMPORARY_FAILURE", {408, 480}},
        {"IDS_CALL_END_REASON_ENDED_BY_CAPABILITY_EXCHANGE", {415, 488}},
        {"IDS_CALL_END_REASON_ENDED_BY_REMOTE_BUSY", {486}},
        {"IDS_CALL_END_REASON_ENDED_BY_OUT_OF_SERVICE", {500, 502, 503, 504}},
        {"IDS_CALL_END_REASON_ENDED_BY_UNREACHABLE", {513}},
    };
    // Collected so that the sweep below tests exactly the codes missing from the rows: 486 is
    // skipped there, 487 must give nothing.
    std::unordered_set<std::uint32_t> listed;
    for (const auto& row : rows) {
        for (std::uint32_t code : row.codes) {
            EXPECT_EQ(callEndReasonKey(code, false), row.key) << code;
            listed.insert(code);
        }
    }
    // Every other code from 0 to 999 gives nothing.
    for (std::uint32_t code = 0; code < 1000; ++code) {
        if (!listed.count(code)) {
            EXPECT_FALSE(callEndReasonKey(code, false).has_value()) << code;
        }
    }
    // Busy is a reason only for a call of ours that the other side refused.
    EXPECT_FALSE(callEndReasonKey(486, true).has_value());
    // The flag that suppresses 486 leaves 404 with the same key as in the table.
    EXPECT_EQ(callEndReasonKey(404, true), "IDS_CALL_END_REASON_ENDED_BY_NO_USER");
}

// The wording is left open; getting the key back would mean that no text was found for it. Codes
// without a reason, such as 487 and 200, give no value at all rather than an empty text.
TEST(SIPUserInformation, EndReasonIsATextOfTheTable) {
    const auto busy = sip::SIPUserInformation::callEndReason(486, false);
    ASSERT_TRUE(busy.has_value());
    EXPECT_FALSE(busy->empty());
    EXPECT_NE(*busy, "IDS_CALL_END_REASON_ENDED_BY_REMOTE_BUSY");
    EXPECT_FALSE(sip::SIPUserInformation::callEndReason(487, false).has_value());
    EXPECT_FALSE(sip::SIPUserInformation::callEndReason(200, false).has_value());
}

}  // namespace
