// Call-waiting bursts while a second call rings beside a connected one, and
// the busy tone, on a fake clock with the worker inline.

#include "MediaFixture.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/media/SIPToneManager.h>

namespace mediatest {
namespace {

// Puts the tone manager on a recorder: instead of sounding, a start or stop is stored with the
// fake clock's time. Delayed work waits until a test calls loop->advance(), so times can be
// compared to the millisecond.
struct ToneTest : MediaFixture {
    void SetUp() override {
        MediaFixture::SetUp();
        start = loop->clock()->now();
        auto events = &this->events;
        auto clock = loop->clock();
        tones = std::make_shared<sip::SIPToneManager>(sip::SIPToneManager::Environment{
            [events, clock](int index) { events->push_back({clock->now(), index, true}); },
            [events, clock](int index) { events->push_back({clock->now(), index, false}); },
            [](std::function<void()> work) { work(); },
            [](double seconds, std::function<void()> work) { sip::Dispatch::sleepForMain(seconds, std::move(work)); }});
    }
    void TearDown() override {
        // The setting is shared by the whole process and one test turns it off. It is turned on
        // again here, not in that test, so that a failed ASSERT there cannot leave it off for
        // later tests.
        sip::SIPSettings::shared().setAutoPlayOnBelegt(true);
        MediaFixture::TearDown();
    }
    // Starts of a tone, in ms after the start.
    std::vector<long long> startsOf(int index) const {
        std::vector<long long> out;
        for (const auto& e : events) {
            if (e.index == index && e.started) {
                out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(e.at - start).count());
            }
        }
        return out;
    }
    void ringing(std::int32_t id) {
        std::lock_guard lock(stack->mutex);
        stack->calls[id] = sip::StackCallInfo{id, true, 0, "<sip:209@pbx>", "c9", 1, 180};
    }

    struct Event {
        platform::Clock::time_point at;
        int index;
        bool started;
    };
    // Declared before tones and so destroyed after it: the manager's callbacks hold a raw pointer
    // to this vector.
    std::vector<Event> events;
    std::shared_ptr<sip::SIPToneManager> tones;
    platform::Clock::time_point start;
};

TEST_F(ToneTest, CallWaitingBurstsWhileTheSecondCallRings) {
    stack->addRunningCall(1);
    ringing(2);
    tones->updateTone({call(1), call(2)});
    loop->advance(std::chrono::milliseconds(13000));
    // With bursts of 0.6 s the first pause is 1 s (600 to 1600 ms) and the later ones are 5 s
    // (7800 to 12800 ms).
    EXPECT_EQ(startsOf(13), (std::vector<long long>{0, 1600, 7200, 12800}));
    // Each burst stops 0.6 s after it started.
    ASSERT_GE(events.size(), 2u);
    EXPECT_FALSE(events[1].started);
    EXPECT_EQ(events[1].at - events[0].at, std::chrono::milliseconds(600));

    // Answered during a pause: the next check ends the series.
    stack->addRunningCall(2);
    loop->advance(std::chrono::milliseconds(20000));
    // A series still going on would have added starts at 18400, 24000 and 29600 ms.
    EXPECT_EQ(startsOf(13).size(), 4u);
}

TEST_F(ToneTest, NoBeepsWithoutAConnectedCall) {
    ringing(2);
    tones->updateTone({call(2)});
    loop->advance(std::chrono::milliseconds(10000));
    EXPECT_TRUE(events.empty());
}

TEST_F(ToneTest, BusyToneLastsThreePointEightFourSecondsUnlessTurnedOff) {
    tones->playBusyTone();
    // One millisecond short of the end only the start is recorded; the next advance reaches 3840
    // ms and brings the stop.
    loop->advance(std::chrono::milliseconds(3839));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].index, 12);
    loop->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[1].started);

    // Emptied so that the last check sees the second playBusyTone() only.
    events.clear();
    sip::SIPSettings::shared().setAutoPlayOnBelegt(false);
    tones->playBusyTone();
    loop->advance(std::chrono::milliseconds(5000));
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace mediatest
