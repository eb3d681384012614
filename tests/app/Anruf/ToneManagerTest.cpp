// The ring loop on the fake clock against a recording sound player and call
// list: it rings while a call needs ringing, never twice at once, at most N
// times for a count N, silently when no sound may play, and a stop signal
// cuts only a ring that started before the signal's date.

#include <gtest/gtest.h>

#include "CallControlFakes.h"
#include "ServiceTestSupport.h"
#include "app/Service/ToneManager.h"
#include "platform/CurrentValueSubject.h"

namespace {

using namespace std::chrono_literals;
using apptest::EngineRecords;

class RecordingPlayer final : public app::RingSoundPlayer {
public:
    std::optional<SoundID> createSound(const std::string& name) override {
        names.push_back(name);
        if (!folder) return std::nullopt;
        ++created;
        live.push_back(next);
        return next++;
    }
    void play(SoundID) override { ++played; }
    double duration(const std::string&) override { return 4.0; }
    void dispose(SoundID sound) override { std::erase(live, sound); }

    bool folder = true;
    int created = 0;
    int played = 0;
    SoundID next = 1;
    std::vector<SoundID> live;
    std::vector<std::string> names;
};

class ToneManagerTest : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        app::ToneManager::Environment env;
        env.calls = calls;
        env.player = player;
        env.settings = settings.get();
        env.maySound = [this] { return maySound; };
        env.silenceLight = [this] { ++silenced; };
        env.now = [this] { return now; };
        env.logger = logger;
        tones = std::make_shared<app::ToneManager>(env);
        calls->callList = {records.make(1, true)};
    }
    void TearDown() override {
        calls->callList.clear();
        loop->advance(10s);
        tones.reset();
        ServiceFixture::TearDown();
    }
    void answerTheCall() { records.apply(*calls->callList[0], EngineRecords::kStreamsRunning, 200, 1); }

    EngineRecords records;
    std::shared_ptr<apptest::FakeCallManagerLink> calls = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::shared_ptr<app::ToneManager> tones;
    bool maySound = true;
    int silenced = 0;
    framework::Date now = framework::Date::fromTimeIntervalSince1970(1'800'000'000);
};

TEST_F(ToneManagerTest, UnboundedRingRepeatsEveryLengthPlusTwoSecondsUntilNoCallNeedsIt) {
    tones->startRinging(-1, std::nullopt);
    loop->runPending();
    EXPECT_EQ(player->played, 1);
    EXPECT_EQ(player->names.front(), "ringtone.caf");
    for (int ring = 2; ring <= 4; ++ring) {
        loop->advance(5900ms);
        EXPECT_EQ(player->played, ring - 1);
        loop->advance(100ms);
        EXPECT_EQ(player->played, ring);
        EXPECT_EQ(player->live.size(), 1u);  // the previous ring's sound is released
    }
    EXPECT_LT(tones->numberLeft(), 0);
    // A second start while ringing starts no second loop.
    tones->startRinging(-1, std::nullopt);
    loop->runPending();
    EXPECT_EQ(player->played, 4);
    EXPECT_EQ(tones->numberLeft(), -1);

    answerTheCall();
    loop->advance(6s);
    EXPECT_EQ(player->played, 4);
    EXPECT_EQ(tones->numberLeft(), 0);
    EXPECT_TRUE(player->live.empty());
}

TEST_F(ToneManagerTest, CountedRingStopsAfterNRingsAndASilentStateKeepsChecking) {
    maySound = false;
    tones->startRinging(2, std::nullopt);
    loop->runPending();
    loop->advance(6s);
    loop->advance(6s);
    EXPECT_EQ(player->created, 2);
    EXPECT_EQ(player->played, 0);
    EXPECT_EQ(tones->numberLeft(), 0);
}

TEST_F(ToneManagerTest, NoCallToRingEndsTheLoopAtOnceAndAMissingFolderIsLogged) {
    calls->callList.clear();
    tones->startRinging(-1, std::nullopt);
    loop->runPending();
    EXPECT_EQ(player->created, 0);
    EXPECT_EQ(tones->numberLeft(), 0);

    calls->callList = {records.make(2, true)};
    player->folder = false;
    tones->startRinging(-1, std::nullopt);
    loop->runPending();
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "error creating Ring tone"));
    EXPECT_EQ(tones->numberLeft(), -1);  // left as it was
}

TEST_F(ToneManagerTest, StopSignalCutsOnlyARingThatStartedBeforeIt) {
    platform::CurrentValueSubject<framework::Date> lastMessage(framework::Date::fromTimeIntervalSince1970(1'700'000'000));
    tones->startRinging(-1, lastMessage.publisher());
    loop->runPending();
    EXPECT_EQ(player->live.size(), 1u);
    EXPECT_EQ(silenced, 0);  // the earlier message does not stop it

    lastMessage.send(framework::Date::fromTimeIntervalSince1970(1'800'000'010));
    EXPECT_TRUE(player->live.empty());
    EXPECT_EQ(silenced, 1);
    // The next ring still plays while the call needs ringing.
    loop->advance(6s);
    EXPECT_EQ(player->played, 2);
}

}  // namespace
