// DTMF digits of a call: which texts can be sent, the key tone of each
// digit, 0.8 s local tones between digits on a fake clock, silent sending,
// and the outcome of the last character.

#include "MediaFixture.h"

#include <platform/GlobalQueue.h>

namespace mediatest {
namespace {

using sip::Call;
using sip::SIPError;

TEST(DtmfDigitsTest, SendableTextsAndKeyTones) {
    // One bad character rejects the whole text, as the space in "1 2" and the letter in "12d"
    // show. A missing text and an empty one are both refused.
    const std::pair<std::optional<std::string>, bool> texts[] = {
        {std::nullopt, false}, {"", false}, {"*#", true}, {"0123456789*#", true},
        {"1 2", false},        {"A", false}, {"12d", false},
    };
    for (const auto& [text, sendable] : texts) EXPECT_EQ(Call::canSend(text), sendable) << text.value_or("none");
    EXPECT_FALSE(Call::canSend(std::optional<char>()));
    EXPECT_TRUE(Call::canSend(std::optional<char>('#')));
    // Indexes run down the keypad columns, not along its rows: 1, 4, 7, * take 0 to 3, then 2, 5,
    // 8, 0 take 4 to 7, and 3, 6, 9, # take 8 to 11.
    const std::pair<char, int> tones[] = {{'1', 0}, {'4', 1}, {'7', 2}, {'*', 3}, {'2', 4}, {'5', 5},
                                          {'8', 6}, {'0', 7}, {'3', 8}, {'6', 9}, {'9', 10}, {'#', 11}};
    for (const auto& [digit, index] : tones) EXPECT_EQ(Call::toneIndex(digit), index) << digit;
    EXPECT_FALSE(Call::toneIndex('x'));
    EXPECT_FALSE(Call::toneIndex('\0'));
}

struct DtmfTest : MediaFixture {
    void SetUp() override {
        MediaFixture::SetUp();
        // Puts the delays between digits on the clock that loop->advance moves. The setting is
        // static and outlives the test, so TearDown has to take it back.
        platform::GlobalQueue::setClock(loop->clock());
        stack->addRunningCall(1);
    }
    void TearDown() override {
        platform::GlobalQueue::setClock(nullptr);
        MediaFixture::TearDown();
    }
    std::vector<char> digits() {
        std::vector<char> out;
        for (const auto& [digit, at] : stack->copy(stack->dtmf)) out.push_back(digit);
        return out;
    }
    // Starts and stops both count, so one finished digit makes two entries.
    std::size_t toneCount() { return stack->copy(stack->tones).size(); }
};

TEST_F(DtmfTest, EachDigitSoundsForPointEightSecondsAndAnUnknownCharacterIsSkipped) {
    const auto start = loop->clock()->now();
    Outcome outcome;
    call(1)->send("1x2", false, outcome.completion());
    ASSERT_TRUE(pumpUntil([&] { return toneCount() == 1; }));
    // Draining the worker after 799 ms gives a stop that came too early the chance to show up
    // before the count is checked.
    loop->advance(799ms);
    drainWorker();
    EXPECT_EQ(toneCount(), 1u);
    loop->advance(1ms);
    // Three entries are the start and stop of '1' and the start of '2'. The 'x' between them costs
    // no time, or '2' would not begin at 800 ms.
    ASSERT_TRUE(pumpUntil([&] { return toneCount() == 3; }));
    EXPECT_FALSE(outcome.done());
    // The outcome waits until the last tone has sounded in full, so a second 800 ms is needed.
    loop->advance(800ms);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.get());
    EXPECT_EQ(stack->copy(stack->tones), (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {4, true}, {4, false}}));
    const auto sent = stack->copy(stack->dtmf);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, '1');
    EXPECT_EQ(sent[0].second, start);
    EXPECT_EQ(sent[1].first, '2');
    EXPECT_EQ(sent[1].second - start, std::chrono::milliseconds(800));
    // The skipped character is on record although the outcome is success.
    EXPECT_FALSE(log->matching("not sent").empty());
}

TEST_F(DtmfTest, SilentDigitsGoBackToBackAndTheLastCharacterDecides) {
    Outcome silent;
    // The clock is not advanced anywhere in this test, so a silent digit that waited 0.8 s would
    // never finish.
    call(1)->send("1*#", true, silent.completion());
    ASSERT_TRUE(pumpUntil([&] { return silent.done(); }));
    EXPECT_TRUE(silent.get());
    EXPECT_EQ(digits(), (std::vector<char>{'1', '*', '#'}));
    EXPECT_EQ(toneCount(), 0u);

    Outcome empty;
    call(1)->send("", false, empty.completion());
    ASSERT_TRUE(empty.done()) << "an empty text fails before send returns";
    EXPECT_EQ(empty.get().error().code(), SIPError::Code::emptyValue);

    Outcome letter;
    // The digits before it can be sent, but the final 'a' sets the outcome. In "1x2" the bad
    // character is in the middle and the result is success.
    call(1)->send("12a", true, letter.completion());
    ASSERT_TRUE(pumpUntil([&] { return letter.done(); }));
    EXPECT_EQ(letter.get().error().code(), SIPError::Code::unsupportedDTMF);

    Outcome refused;
    // The engine's status comes back unchanged as the error, and no tone is played for a digit it
    // refused.
    stack->refuseDtmf = 70002;
    call(1)->send("5", false, refused.completion());
    ASSERT_TRUE(pumpUntil([&] { return refused.done(); }));
    EXPECT_EQ(refused.get().error(), SIPError::pjError(70002));
    EXPECT_EQ(toneCount(), 0u);

    Outcome unknown;
    // Built by hand because no engine call has the id -1. The refusal set above is still active,
    // yet the error is about the id and not the engine status.
    auto gone = std::make_shared<Call>(-1, std::nullopt, std::nullopt, std::make_shared<sip::CallEnvironment>(environment));
    gone->send("12", false, unknown.completion());
    ASSERT_TRUE(pumpUntil([&] { return unknown.done(); }));
    EXPECT_EQ(unknown.get().error().code(), SIPError::Code::invalidCallId);
}

}  // namespace
}  // namespace mediatest
