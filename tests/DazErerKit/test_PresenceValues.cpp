// Presence values: texts and their localized stand-ins, global state numbers
// and titles, the JSON form, a loaded status record with expired ends of
// validity, and the process-wide texts replaced while other threads read.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "DazErerKit/PEPState.h"

using namespace dazererkit;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Puts the default texts back whatever a test changed.
class PresenceValues : public ::testing::Test {
protected:
    // GoogleTest calls this even after a failed assertion, so texts changed in one test can't
    // reach the next through the process-wide store.
    void TearDown() override { DazErerLocalization::update("online", "away", "dnd", "unknownMessage"); }
};

TEST_F(PresenceValues, MessagesAndTheirLocalizedStandIns)
{
    // A state without a text of its own looks up the localized one at each call to message(). That
    // is why this same object gives the new text after the update below, while messageOrNil()
    // reports that no own text exists.
    const PEPState online = PEPState::fromGlobal(1, std::nullopt);
    EXPECT_EQ(online.message(), "online");
    EXPECT_EQ(online.messageOrNil(), std::nullopt);
    DazErerLocalization::updateOnlineMessage("verfügbar");
    EXPECT_EQ(online.message(), "verfügbar");
    // An empty text counts as the state's own text, so no localized one takes its place.
    EXPECT_EQ(PEPState::fromGlobal(1, "").message(), "");
    EXPECT_EQ(PEPState::fromGlobal(2, "lunch").messageOrNil(), "lunch");
    EXPECT_EQ(PEPState{}.message(), "");
    // The default state differs from a numbered state without text: here messageOrNil() gives an
    // empty string, not an absent value.
    EXPECT_EQ(PEPState{}.messageOrNil(), "");
    EXPECT_EQ(PEPState::fromGlobal(3, std::nullopt).globalPEPState(), 3);
    // Numbers without a state, here 4 and 0, give the default state and drop the text passed with
    // them.
    EXPECT_EQ(PEPState::fromGlobal(4, "x"), PEPState{});
    EXPECT_EQ(PEPState::fromGlobal(0, "x").text, std::nullopt);
}

TEST_F(PresenceValues, TitlesOfGlobalStateNumbers)
{
    EXPECT_EQ(globalPEPStateTitle(7), "unknownMessage");
    EXPECT_EQ(globalPEPStateTitle(0), "unknownMessage");
    EXPECT_EQ(globalPEPStateTitle(-1), "unknownMessage");
    EXPECT_EQ(globalPEPStateTitle(2), "away");
    // The arguments are the texts for 1, 2 and 3, then the one for unknown numbers, so 3 gives
    // "busy" and 7 gives "?".
    DazErerLocalization::update("on", "off", "busy", "?");
    EXPECT_EQ(globalPEPStateTitle(1), "on");
    EXPECT_EQ(globalPEPStateTitle(3), "busy");
    EXPECT_EQ(globalPEPStateTitle(7), "?");
    EXPECT_EQ(pepPhoneStateFromRaw(2), PEPPhoneState::call);
    EXPECT_EQ(pepPhoneStateFromRaw(3), std::nullopt);
    EXPECT_EQ(pepPhoneStateFromRaw(-1), std::nullopt);
}

TEST_F(PresenceValues, JsonFormByteForByteAndRefusedValues)
{
    const auto& dates = referenceDateCoding();
    // No texts and no ends of validity are set, to show how each is written: a missing message
    // becomes null, a missing validUntil leaves its key out.
    const PEPStateInfo info{PEPState::fromGlobal(2, std::nullopt), {PEPState::fromGlobal(3, std::nullopt), std::nullopt},
                            {PEPPhoneState::call, std::nullopt}};
    const std::string text = pepStateInfoJsonText(info, dates);
    EXPECT_EQ(text, R"({"manual":{"state":2,"message":null},"auto":{"stats":{"state":3,"message":null}},)"
                    R"("onPhone":{"isOnPhone":2}})");
    EXPECT_EQ(*decodePEPStateInfo(json::parse(text), dates), info);

    // Decoding is stricter than loading a status record: an unknown phone number, a missing key or
    // a non-object under "stats" is an error, not a default. A null validUntil, however, reads as
    // absent.
    EXPECT_FALSE(decodePEPOnPhone(json::parse(R"({"isOnPhone":3})"), dates).ok());
    EXPECT_FALSE(decodePEPOnPhone(json::parse(R"({})"), dates).ok());
    EXPECT_FALSE(decodePEPAutoStatus(json::parse(R"({"stats":1})"), dates).ok());
    const auto phone = decodePEPOnPhone(json::parse(R"({"isOnPhone":1,"validUntil":null})"), dates);
    ASSERT_TRUE(phone.ok());
    EXPECT_EQ(phone->isOnPhone, PEPPhoneState::free);
    EXPECT_FALSE(phone->validUntil);

    // Seconds since 2001 in the stored form.
    const ChatDate until = ChatDate(std::chrono::seconds(978307200 + 100));
    // The stored number counts from 2001, so Unix second 978307300 less 978307200 is written as
    // 100.0.
    EXPECT_EQ(encodePEPOnPhone({PEPPhoneState::call, until}, dates), json::parse(R"({"isOnPhone":2,"validUntil":100.0})"));
}

TEST_F(PresenceValues, LoadedRecordWithExpiredEndsOfValidity)
{
    // The current time is passed in, which keeps the expiry checks exact and independent of the
    // clock.
    const ChatDate now = ChatDate(std::chrono::seconds(1'800'000'000));
    GlobalPEPStateWrapper loaded;
    loaded.state = 2;
    loaded.message = "lunch";
    loaded.autoState = 2;
    loaded.autoMessage = "idle";
    loaded.autoStatusValidUntil = now - 1s;
    loaded.phoneState = 2;
    loaded.phoneStatusValidUntil = now;  // equal to now: still valid
    PEPStateInfo info = PEPStateInfo::fromLoaded(loaded, now);
    EXPECT_EQ(info.manual, PEPState::fromGlobal(2, "lunch"));
    // The automatic state ended one second ago, so number 2 and "idle" are both discarded; the
    // expired end itself is kept.
    EXPECT_EQ(info.autoStatus.stats, PEPState{});
    EXPECT_EQ(info.autoStatus.stats.text, std::nullopt);
    EXPECT_EQ(info.autoStatus.validUntil, now - 1s);
    EXPECT_EQ(info.onPhone.isOnPhone, PEPPhoneState::call);

    // One millisecond past the end is enough to expire, so times are not rounded to seconds.
    // Without an end, the automatic state no longer expires.
    loaded.phoneStatusValidUntil = now - 1ms;
    loaded.autoStatusValidUntil = std::nullopt;
    info = PEPStateInfo::fromLoaded(loaded, now);
    EXPECT_EQ(info.onPhone.isOnPhone, PEPPhoneState::unknown);
    EXPECT_EQ(info.onPhone.validUntil, now - 1ms);
    EXPECT_EQ(info.autoStatus.stats, PEPState::fromGlobal(2, "idle"));

    // With no end set, only the numbers decide: 5 is no phone state and 9 no global state, so each
    // falls back to its default and "lunch" is dropped.
    loaded.phoneState = 5;
    loaded.phoneStatusValidUntil = std::nullopt;
    loaded.state = 9;
    info = PEPStateInfo::fromLoaded(loaded, now);
    EXPECT_EQ(info.onPhone.isOnPhone, PEPPhoneState::unknown);
    EXPECT_EQ(info.manual, PEPState{});
}

// Run under ThreadSanitizer too: replacing the texts while others read them.
TEST_F(PresenceValues, TextsReplacedWhileOtherThreadsReadThem)
{
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // It has no own text, so each message() call in the loop reads the shared text being
        // replaced.
        const PEPState away = PEPState::fromGlobal(2, std::nullopt);
        while (!stop) {
            const std::string text = away.message();
            // A reader may see the default or a complete replacement, depending on timing, but
            // nothing in between.
            ASSERT_TRUE(text == "away" || text.rfind("weg-", 0) == 0) << text;
            (void)globalPEPStateTitle(2);
        }
    });
    // The 64 added characters make the text too long for the usual in-object string buffer, so
    // replacing it involves heap memory that a reader could be using.
    for (int i = 0; i < 2000; ++i) DazErerLocalization::updateAwayMessage("weg-" + std::string(64, 'x'));
    // Must come before join(), since the reader loops until it sees the flag.
    stop = true;
    reader.join();
}

}  // namespace
