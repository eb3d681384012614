// The codec manager on the engine double: listing, priority mapping, lists
// and single codecs with the refusals that would leave no codec, the
// re-application of remembered priorities, and opus.

#include "MediaFixture.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/media/SIPCodecManager.h>

namespace mediatest {
namespace {

using Priorities = std::vector<std::pair<std::string, std::uint8_t>>;

// Builds the manager on the recorded engine with its worker step run inline, so effects and list
// results are there as soon as a call returns. What still takes time is the delayed completion,
// which goes through the main queue and so follows the fake clock.
struct CodecTest : MediaFixture {
    void SetUp() override {
        MediaFixture::SetUp();
        // Four codecs start at 128 and two at 0, so a test can show a disabled codec being raised
        // as well as enabled ones being dropped. Opus has to stay first, because the opus test
        // removes it with begin().
        stack->codecList = {{"opus/48000/2", 128, "opus"},  {"speex/16000/1", 128, "speex"},
                            {"PCMU/8000/1", 128, "PCMU"},   {"PCMA/8000/1", 128, "PCMA"},
                            {"GSM/8000/1", 0, "GSM"},        {"G722/16000/1", 0, "G722"}};
        auto engine = stack;
        // The first function hands out a raw pointer, and its captured shared_ptr keeps the engine
        // alive as long as the manager holds the environment.
        codecs = sip::SIPCodecManager::create(sip::SIPCodecManager::Environment{
            [engine] { return engine.get(); }, [](std::function<void()> work) { work(); },
            [](double seconds, std::function<void()> work) { sip::Dispatch::sleepForMain(seconds, std::move(work)); }});
    }
    // Runs a priority operation and checks its completion comes 0.15 s later on main.
    void run(const std::function<void(std::function<void()>)>& operation) {
        // The completion writes to this local by reference, so it must have run before the
        // function returns. 149 ms plus 1 ms brackets the delay from both sides: neither an early
        // nor a late completion passes.
        bool completed = false;
        operation([&] { completed = true; });
        loop->advance(149ms);
        EXPECT_FALSE(completed);
        loop->advance(1ms);
        EXPECT_TRUE(completed);
    }
    // Keeps the engine's own order, so comparisons with it check positions as well as values.
    Priorities current() {
        Priorities out;
        for (const auto& codec : stack->copy(stack->codecList)) out.emplace_back(codec.codecId, codec.priority);
        return out;
    }
    std::shared_ptr<sip::SIPCodecManager> codecs;
};

TEST_F(CodecTest, RequestedPrioritiesMapOntoTheEngineLevels) {
    // The pairs sit on the edges of each range: 1 to 127 becomes 1, 128 to 253 becomes 128, while
    // 0, 254 and 255 stay themselves.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {100, 1}, {127, 1}, {128, 128}, {200, 128}, {253, 128},
                                         {254, 254}, {255, 255}};
    for (const auto& [requested, level] : cases) {
        EXPECT_EQ(sip::Codec::stackPriority(static_cast<std::uint8_t>(requested)), level) << requested;
    }
}

TEST_F(CodecTest, AListRanksItsCodecsAndDisablesTheRest) {
    std::vector<sip::Codec> listed;
    codecs->listCodeces([&](std::vector<sip::Codec> list) { listed = std::move(list); });
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[5].codecID(), "G722/16000/1");
    EXPECT_EQ(listed[5].priority(), 0);

    // The first entry gets 255, the second 254 and the third asks for 200, which the engine level
    // mapping turns into 128. The unknown fourth id adds nothing to the result, and codecs not
    // named drop to 0.
    run([&](auto done) { codecs->setCodecPrio({"PCMA/8000/1", "opus/48000/2", "G722/16000/1", "nope/1/1"}, done); });
    EXPECT_EQ(current(), (Priorities{{"opus/48000/2", 254}, {"speex/16000/1", 0}, {"PCMU/8000/1", 0},
                                     {"PCMA/8000/1", 255}, {"GSM/8000/1", 0}, {"G722/16000/1", 128}}));
    // The log shows the requested 200, not the level 128 that was set. A no-break space stands
    // before the number, so a search with a plain space would not match.
    EXPECT_FALSE(log->matching("Set prio of G722/16000/1 to\u00A0200").empty());
    EXPECT_FALSE(log->matching("Set prio of PCMU/8000/1 to\u00A00").empty());
}

TEST_F(CodecTest, RequestsThatWouldLeaveNoCodecChangeNothing) {
    const auto before = current();
    run([&](auto done) { codecs->setCodecPrio({}, done); });
    run([&](auto done) { codecs->setOnlyCodec("iLBC/8000/1", done); });
    EXPECT_EQ(current(), before);
    // Equal priorities alone could also come from writing the old values back; an empty record
    // shows the engine was not called at all.
    EXPECT_TRUE(stack->copy(stack->prioritiesSet).empty());
    EXPECT_EQ(log->matching("Codec priorities stay as they are").size(), 2u);

    run([&](auto done) { codecs->setOnlyCodec("PCMA/8000/1", done); });
    for (const auto& [id, priority] : current()) EXPECT_EQ(priority, id == "PCMA/8000/1" ? 255 : 0) << id;
}

TEST_F(CodecTest, RememberedPrioritiesAreAppliedAgainIncludingDisabledOnes) {
    run([&](auto done) { codecs->setOnlyCodec("PCMU/8000/1", done); });
    // A restarted engine starts from its defaults.
    for (auto& codec : stack->codecList) codec.priority = 128;
    // Cleared so that the six entries counted below come from applyPriorities alone: one codec at
    // 255 and five at 0. If the zeros were skipped, those five would stay at the 128 set above.
    stack->prioritiesSet.clear();
    codecs->applyPriorities();
    EXPECT_EQ(stack->copy(stack->prioritiesSet).size(), 6u);
    for (const auto& [id, priority] : current()) EXPECT_EQ(priority, id == "PCMU/8000/1" ? 255 : 0) << id;
    EXPECT_EQ(codecs->cachedPriorities().count(), 6u);
}

TEST_F(CodecTest, OpusTakesTheGivenValuesAndKeepsTheOthers) {
    stack->opus = sip::StackOpusConfig{48000, 2, 32000, 5, 20, 0, false};
    std::optional<bool> configured;
    // A nullopt keeps the engine's present value: the rate goes from 48000 to 16000 and the
    // channels from 2 to 1, while bit rate 32000 and complexity 5 stay.
    codecs->configureOpus(16000, 1, std::nullopt, std::nullopt, [&](bool ok) { configured = ok; });
    ASSERT_TRUE(configured && *configured);
    EXPECT_EQ(stack->opus->sampleRate, 16000u);
    EXPECT_EQ(stack->opus->channelCount, 1u);
    EXPECT_EQ(stack->opus->bitRate, 32000u);
    EXPECT_EQ(stack->opus->complexity, 5u);
    // The new rate is 16000, so this line comes from the configuration read before the change.
    EXPECT_FALSE(log->matching("Opus config: sample_rate 48000").empty());

    // Removes opus from the list but leaves stack->opus set, so the double would still accept a
    // new configuration. The failure must therefore come from the codec list.
    stack->codecList.erase(stack->codecList.begin());
    configured.reset();
    codecs->configureOpus(8000, std::nullopt, std::nullopt, std::nullopt, [&](bool ok) { configured = ok; });
    // Checks that the completion ran; the value is checked on the next line.
    ASSERT_TRUE(configured);
    EXPECT_FALSE(*configured);
    EXPECT_EQ(stack->opus->sampleRate, 16000u);

    stack->codecList.clear();
    // Starts without a value, so a match with 0 also proves the completion was called for an empty
    // list.
    std::optional<std::size_t> none;
    codecs->listCodeces([&](std::vector<sip::Codec> list) { none = list.size(); });
    EXPECT_EQ(none, 0u);
}

}  // namespace
}  // namespace mediatest
