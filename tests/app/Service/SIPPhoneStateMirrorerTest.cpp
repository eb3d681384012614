// The own phone state towards the chat presence and the presence light, on
// the fake clock with a recording light and chat engine.

#include <gtest/gtest.h>

#include <thread>

#include "BusyLight/Busylight.h"
#include "FakeHidAccess.h"
#include "RecordingLog.h"
#include "ServiceTestSupport.h"
#include "app/Models/Anruf/SIPPhoneStateMirrorer.h"
#include "app/Service/ChatEnginePhoneStatus.h"

namespace {

using namespace std::chrono_literals;
using busylight::KuandoCommand;
using busylight::OneOff;
using busylight::Sustained;
using dazererkit::PEPPhoneState;
using app::SIPPhoneState;

class RecordingChat final : public app::MessageHandler {
public:
    void updatePhoneStatus(PEPPhoneState status, std::optional<framework::Date> validUntil) override {
        published.emplace_back(status, validUntil);
    }
    std::vector<std::pair<PEPPhoneState, std::optional<framework::Date>>> published;
};

class SIPPhoneStateMirrorerTest : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        settings->useBusyLight.setWrappedValue(true);
        settings->mirrorOnPhoneToIM.setWrappedValue(true);
    }
    void make() {
        app::SIPPhoneStateMirrorer::Environment env;
        env.light.sustain = [this](const KuandoCommand<Sustained>& c) {
            light.push_back(c == KuandoCommand<Sustained>::busy() ? "busy"
                            : c == KuandoCommand<Sustained>::ringing(7, 6) ? "ringing(7,6)"
                                                                           : "other");
        };
        env.light.send = [this](const KuandoCommand<OneOff>& c) {
            light.push_back(c == KuandoCommand<OneOff>::stop() ? "stop" : "other");
        };
        env.chat = chat;
        env.settings = settings.get();
        env.now = [this] { return now; };
        env.logger = logger;
        mirrorer = app::SIPPhoneStateMirrorer::create(env);
        loop->runPending();
    }
    // As the phone-state manager reports a change of the own number.
    void report(SIPPhoneState state) {
        if (mirrorer->setIsOnPhone(state == SIPPhoneState::unavailable ? PEPPhoneState::call : PEPPhoneState::free))
            mirrorer->sendCurrentValue();
        if (mirrorer->setPhoneState(state)) {
            if (settings->useBusyLight.wrappedValue()) mirrorer->updateBusyLight(state);
            platform::MainQueue::async([m = mirrorer] { m->restartBusyLightResendTimer(); });
        }
        loop->runPending();
    }

    std::shared_ptr<RecordingChat> chat = std::make_shared<RecordingChat>();
    std::shared_ptr<app::SIPPhoneStateMirrorer> mirrorer;
    std::vector<std::string> light;
    framework::Date now = framework::Date::fromTimeIntervalSince1970(1'800'000'000);
};

TEST_F(SIPPhoneStateMirrorerTest, OnThePhoneIsPublishedEvery45SecondsWithSixtySecondsValidityAndFreeOnce) {
    make();
    report(SIPPhoneState::unavailable);
    ASSERT_EQ(chat->published.size(), 1u);
    EXPECT_EQ(chat->published[0].first, PEPPhoneState::call);
    ASSERT_TRUE(chat->published[0].second);
    EXPECT_EQ(chat->published[0].second->timeIntervalSince1970(), 1'800'000'060);
    loop->advance(44s);
    EXPECT_EQ(chat->published.size(), 1u);
    loop->advance(1s);
    EXPECT_EQ(chat->published.size(), 2u);
    loop->advance(45s);
    EXPECT_EQ(chat->published.size(), 3u);
    report(SIPPhoneState::available);
    ASSERT_EQ(chat->published.size(), 4u);
    EXPECT_EQ(chat->published[3].first, PEPPhoneState::free);
    EXPECT_FALSE(chat->published[3].second);
    loop->advance(200s);
    EXPECT_EQ(chat->published.size(), 4u);
}

TEST_F(SIPPhoneStateMirrorerTest, WithoutMirroringNothingIsPublishedButTheTimerStillRuns) {
    settings->mirrorOnPhoneToIM.setWrappedValue(false);
    make();
    report(SIPPhoneState::unavailable);
    loop->advance(45s);
    EXPECT_TRUE(chat->published.empty());
    settings->mirrorOnPhoneToIM.setWrappedValue(true);
    loop->advance(45s);
    EXPECT_EQ(chat->published.size(), 1u);
}

TEST_F(SIPPhoneStateMirrorerTest, LightFollowsTheStateAndIsResentEvery45SecondsWhileKnown) {
    make();
    // The initial state is sent at creation and again by the setting's current value.
    EXPECT_EQ(light, (std::vector<std::string>{"stop", "stop"}));
    light.clear();
    report(SIPPhoneState::ringing);
    report(SIPPhoneState::unavailable);
    report(SIPPhoneState::available);
    EXPECT_EQ(light, (std::vector<std::string>{"ringing(7,6)", "busy", "stop"}));
    loop->advance(45s);
    loop->advance(45s);
    EXPECT_EQ(light.size(), 5u);
    EXPECT_EQ(light.back(), "stop");
    report(SIPPhoneState::offline);
    light.clear();
    loop->advance(100s);
    EXPECT_TRUE(light.empty());
}

TEST_F(SIPPhoneStateMirrorerTest, LightSettingTogglesAndTerminationSwitchesTheLightOff) {
    settings->useBusyLight.setWrappedValue(false);
    make();
    // The setting's current value (off) sends stop once.
    EXPECT_EQ(light, std::vector<std::string>{"stop"});
    light.clear();
    report(SIPPhoneState::unavailable);
    EXPECT_TRUE(light.empty());
    settings->useBusyLight.setWrappedValue(true);
    EXPECT_EQ(light, std::vector<std::string>{"busy"});
    settings->useBusyLight.setWrappedValue(false);
    EXPECT_EQ(light.back(), "stop");
    light.clear();
    mirrorer->stop();
    EXPECT_EQ(light, std::vector<std::string>{"stop"});
}

// The light driver is used on the main thread only: the SIP thread's
// commands go through the main queue in their order; the switch-off given
// on the main thread goes out at once, and an older command still queued
// is dropped instead of lighting the light again.
TEST_F(SIPPhoneStateMirrorerTest, LightDriverRunsOnTheMainThreadAndShowsTheNewestCommand) {
    auto hid = std::make_shared<busylighttest::FakeHidAccess>();
    hid->plug(busylighttest::lightInfo("/dev/hidraw0"));
    auto driver = std::make_shared<busylight::Busylight>(hid, std::make_shared<busylighttest::RecordingLog>(), 2s);
    loop->runPending();
    const auto bytesOf = [](const auto& command) {
        const auto data = command.data();
        return std::vector<std::uint8_t>(data.begin(), data.end());
    };
    const auto written = [&] {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& w : hid->writes()) out.push_back(w.bytes);
        return out;
    };
    const auto ringing = bytesOf(KuandoCommand<Sustained>::ringing(7, 6));
    const auto busy = bytesOf(KuandoCommand<Sustained>::busy());
    const auto stop = bytesOf(KuandoCommand<OneOff>::stop());

    auto light = app::SIPPhoneStateMirrorer::mainQueueLight(driver);
    std::thread([&] {
        light.sustain(KuandoCommand<Sustained>::ringing(7, 6));
        light.sustain(KuandoCommand<Sustained>::busy());
    }).join();
    EXPECT_TRUE(hid->writes().empty());
    loop->runPending();
    EXPECT_EQ(written(), (std::vector<std::vector<std::uint8_t>>{ringing, busy}));

    std::thread([&] { light.sustain(KuandoCommand<Sustained>::ringing(7, 6)); }).join();
    light.send(KuandoCommand<OneOff>::stop());
    EXPECT_EQ(written(), (std::vector<std::vector<std::uint8_t>>{ringing, busy, stop}));
    loop->runPending();
    EXPECT_EQ(written(), (std::vector<std::vector<std::uint8_t>>{ringing, busy, stop}));
}

// A driver the mirrorer makes itself is made on the main thread at the
// first command, even when the commands (and the mirrorer) come from
// another thread, and it is let go on the main thread too.
TEST_F(SIPPhoneStateMirrorerTest, LightDriverIsMadeAndReleasedOnTheMainThread) {
    auto hid = std::make_shared<busylighttest::FakeHidAccess>();
    hid->plug(busylighttest::lightInfo("/dev/hidraw0"));
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> madeOn;
    std::optional<std::thread::id> releasedOn;
    std::optional<app::SIPPhoneStateMirrorer::Light> light = app::SIPPhoneStateMirrorer::mainQueueLight([&] {
        madeOn.push_back(std::this_thread::get_id());
        return std::shared_ptr<busylight::Busylight>(
            new busylight::Busylight(hid, std::make_shared<busylighttest::RecordingLog>(), 2s),
            [&](busylight::Busylight* made) {
                releasedOn = std::this_thread::get_id();
                delete made;
            });
    });
    std::thread([&] {
        light->sustain(KuandoCommand<Sustained>::busy());
        light->sustain(KuandoCommand<Sustained>::ringing(7, 6));
    }).join();
    EXPECT_TRUE(madeOn.empty()) << "made on the first command's turn, not before";
    loop->runPending();
    EXPECT_EQ(madeOn, std::vector<std::thread::id>{mainThread});
    EXPECT_EQ(hid->opens(), 1);
    std::thread([&] { light.reset(); }).join();
    EXPECT_FALSE(releasedOn);
    loop->runPending();
    EXPECT_EQ(releasedOn, std::optional<std::thread::id>(mainThread));
}

// The validity end reaches the chat engine as the same instant, to the
// microsecond, also before 1970 and in the far future.
TEST(ChatEnginePhoneStatusTest, ValidityEndIsTheSameInstantForTheEngine) {
    for (const double seconds : {1'800'000'060.25, 0.000001, -86400.5, 4'102'444'800.0}) {
        const auto date = app::ChatEnginePhoneStatus::chatDate(framework::Date::fromTimeIntervalSince1970(seconds));
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
        EXPECT_EQ(micros, std::llround(seconds * 1e6)) << seconds;
    }
    // Without an engine the update is dropped.
    app::ChatEnginePhoneStatus(nullptr).updatePhoneStatus(dazererkit::PEPPhoneState::call, framework::Date::now());
}

}  // namespace
