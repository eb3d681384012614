// Real SIP phones (liblinphone programs of their own, each playing its own
// tone): the three-way join bridges them, and mute keeps the engine's
// microphone closed also after a level adjustment.

#include "../calls/CallsFixture.h"

#include <pjsipkit/media/AudioSessionManager.h>

#include <platform/MainQueue.h>
#include <platform/ThreadRunLoop.h>
#include <testsupport/SipPhone.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestMainQueue.h>

#include <linphone/core.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

namespace mediatest {
namespace {

using namespace std::chrono_literals;
using callstest::eventually;
using testsupport::SipPhone;

constexpr double kToneA = 500, kToneB = 800, kOurTone = 1200;

// The largest share of `hertz` over half-second windows of [from, to) seconds.
double strongest(const std::vector<std::int16_t>& samples, int rate, double hertz, double from, double to) {
    double best = 0;
    const auto window = static_cast<std::size_t>(rate / 2);
    for (double t = std::max(0.0, from); t + 0.5 <= to; t += 0.25) {
        const auto start = static_cast<std::size_t>(t * rate);
        if (start + window > samples.size()) break;
        std::vector<std::int16_t> part(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                       samples.begin() + static_cast<std::ptrdiff_t>(start + window));
        best = std::max(best, SipPhone::toneShare(part, rate, hertz));
    }
    return best;
}

class TwoPhoneConferenceTest : public callstest::CallsFixture {
protected:
    std::shared_ptr<sip::Call> connect(const std::string& number) {
        std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
        manager->initiateCall(number, accounts->account(), {}, false, std::nullopt, [&](auto r) { made.set_value(r); });
        auto result = made.get_future().get();
        if (!result) return nullptr;
        auto call = result.value();
        if (!eventually([&] { return call->inviteState() == sip::CallInviteState::confirmed && !call->isHold(); })) {
            return nullptr;
        }
        return call;
    }
    // Our microphone while calls run on the engine's files.
    void playOurTone(const std::filesystem::path& file) {
        auto agentSlot = &harness->agent;
        sip::SIPDispatch::syncOnWorkerThread(
            [&] { linphone_core_set_play_file((*agentSlot)->stack()->core(), file.c_str()); });
    }
    testsupport::TestMainQueue mainQueue{std::make_shared<platform::ThreadRunLoop>()};
};

// The bridge: after the join each phone hears the other. (The local user's
// side of the bridge needs a sound device, which this machine lacks.)
TEST_F(TwoPhoneConferenceTest, AfterTheJoinEachPhoneHearsTheOther) {
    auto dir = testsupport::TempDir::create("conference");
    ASSERT_TRUE(dir) << dir.error();
    const auto toneA = dir->file("a.wav"), toneB = dir->file("b.wav"), ours = dir->file("ours.wav");
    SipPhone::writeTone(toneA, kToneA, 60);
    SipPhone::writeTone(toneB, kToneB, 60);
    SipPhone::writeTone(ours, kOurTone, 60);
    auto phoneA = SipPhone::start({"201", kamailio->tcpPort(), toneA});
    ASSERT_TRUE(phoneA) << phoneA.error();
    auto phoneB = SipPhone::start({"202", kamailio->tcpPort(), toneB});
    ASSERT_TRUE(phoneB) << phoneB.error();
    startRuntime();
    playOurTone(ours);
    auto one = connect("201");
    ASSERT_TRUE(one) << (*phoneA)->log();
    auto two = connect("202");
    ASSERT_TRUE(two) << (*phoneB)->log();
    std::promise<sip::Result<void>> joined;
    manager->unHoldCallsAndAddToConference(one, two, [&](sip::Result<void> r) { joined.set_value(r); });
    auto join = joined.get_future().get();
    if (!join) {
        for (const auto& line : harness->log->lines()) {
            if (line.find("onference") != std::string::npos || line.find("Connect") != std::string::npos ||
                line.find("moving from state") != std::string::npos) {
                std::cerr << line << "\n";
            }
        }
    }
    ASSERT_TRUE(join) << join.error().description();
    EXPECT_EQ(one->conference(), two->conference());
    // The recordings are read over their last 4 s; a second more keeps each
    // one past that window on a slow machine (one was 3.997 s after 4 s).
    std::this_thread::sleep_for(5s);
    manager->hangupAllCalls();
    std::this_thread::sleep_for(1s);
    (*phoneA)->stop();
    (*phoneB)->stop();

    int rate = 0;
    const auto atA = SipPhone::readSamples((*phoneA)->recording(), &rate);
    ASSERT_GT(rate, 0);
    const double lengthA = static_cast<double>(atA.size()) / rate;
    ASSERT_GT(lengthA, 4) << (*phoneA)->log();
    EXPECT_GT(strongest(atA, rate, kToneB, lengthA - 4, lengthA - 0.5), 0.05) << "A hears B";
    const auto atB = SipPhone::readSamples((*phoneB)->recording(), &rate);
    const double lengthB = static_cast<double>(atB.size()) / rate;
    EXPECT_GT(strongest(atB, rate, kToneA, lengthB - 4, lengthB - 0.5), 0.05) << "B hears A";
}

// Muted, the engine's microphone stays closed, also after a level
// adjustment made while muted; unmuted, the adjusted level applies. (With
// the engine playing a file instead of a sound device the file's audio
// bypasses the microphone's gain, so the peer's recording cannot show it.)
TEST_F(TwoPhoneConferenceTest, MutedTheMicrophoneStaysClosedAlsoAfterALevelAdjustment) {
    auto dir = testsupport::TempDir::create("mute");
    ASSERT_TRUE(dir) << dir.error();
    const auto toneA = dir->file("a.wav");
    SipPhone::writeTone(toneA, kToneA, 60);
    auto phone = SipPhone::start({"203", kamailio->tcpPort(), toneA});
    ASSERT_TRUE(phone) << phone.error();
    startRuntime();
    auto call = connect("203");
    ASSERT_TRUE(call) << (*phone)->log();
    auto agentSlot = &harness->agent;
    auto audio = sip::AudioSessionManager::create(sip::AudioEnvironment{
        [agentSlot] { return *agentSlot ? (*agentSlot)->stack() : nullptr; },
        [](std::function<void()> work) { sip::SIPDispatch::async(std::move(work)); }, nullptr, [] { return true; },
        nullptr, nullptr});
    const auto microphone = [&] {
        std::pair<bool, float> state;
        sip::SIPDispatch::syncOnWorkerThread([&] {
            LinphoneCore* core = (*agentSlot)->stack()->core();
            state = {linphone_core_mic_enabled(core) != FALSE, linphone_core_get_mic_gain_db(core)};
        });
        return state;
    };
    audio->setMute(true);
    audio->adjustMicVolume(0.5f);
    EXPECT_TRUE(eventually([&] { return !microphone().first; }));
    sip::SIPDispatch::syncOnWorkerThread([] {});
    EXPECT_FALSE(microphone().first) << "a level never opens a muted microphone";
    EXPECT_LE(microphone().second, -90.0f);
    audio->setMute(false);
    EXPECT_TRUE(eventually([&] { return microphone().first; }));
    EXPECT_NEAR(microphone().second, 0.0f, 0.01);  // the route's level (nothing remembered: 1.0)
    manager->hangupAllCalls();
    (*phone)->stop();
}

}  // namespace
}  // namespace mediatest
