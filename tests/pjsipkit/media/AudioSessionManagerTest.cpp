// The audio session manager on a port double: routes and their loudspeaker
// variant, level keys and remembered levels, mute as a closed microphone
// (also after a level adjustment), sound-device start rules, reasons.

#include "MediaFixture.h"

#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/media/AudioSessionManager.h>

#include <testsupport/RecordingAudioSession.h>
#include <testsupport/TempDir.h>

#include <filesystem>
#include <optional>

namespace mediatest {
namespace {

using sip::AudioPortType;
using sip::AudioRoute;
using Speaker = sip::AudioRoute::SpeakerType;

using FakePort = testsupport::RecordingAudioSession;

// The names matter as much as the types: the tests expect them inside display names and level
// keys. Input ports feed `inputs` and `current` of the port double, while the last two stand in
// `outputs`, where they decide whether a built-in microphone counts as the loudspeaker route.
const sip::AudioPortDescription kBuiltIn{"Internal Mic", "hw:0", AudioPortType::builtInMic};
const sip::AudioPortDescription kHeadset{"Headset Mic", "hw:1", AudioPortType::headsetMic};
const sip::AudioPortDescription kBluetooth{"BT Mic", "bt:0", AudioPortType::bluetooth};
const sip::AudioPortDescription kSpeaker{"Speaker", "hw:0,1", AudioPortType::builtInSpeaker};
const sip::AudioPortDescription kReceiver{"Receiver", "hw:0,2", AudioPortType::builtInReceiver};

// Work handed to the manager runs inline on the caller's thread, so a test can check the effect of
// a call right after it returns, without waiting.
struct AudioTest : MediaFixture {
    void SetUp() override {
        MediaFixture::SetUp();
        auto made = testsupport::TempDir::create("audio");
        ASSERT_TRUE(made) << made.error();
        temporary.emplace(std::move(*made));
        folder = temporary->path();
        // A copy for the lambda below, which then holds the engine itself and does not go through
        // the fixture.
        auto engine = stack;
        // The call check reads `hasCalls` through `this` at each query, so a test can flip it
        // midway. The defaults file lies in this test's own temporary folder, which keeps
        // remembered levels from leaking between tests.
        audio = sip::AudioSessionManager::create(sip::AudioEnvironment{
            [engine] { return engine.get(); }, [](std::function<void()> work) { work(); }, nullptr,
            [this] { return hasCalls; }, port, platform::DefaultsSuite::atPath(folder / "standard.json")});
        // The word the manager puts in brackets after a port's name for the loudspeaker variant,
        // as in "Internal Mic (Lautsprecher)".
        audio->setDescriptionForSpeaker("Lautsprecher");
    }
    void TearDown() override {
        temporary.reset();
        // The settings object is shared by the whole process and one test turns this off.
        // Restoring it here also covers a test that ended early.
        sip::SIPSettings::shared().setDoNotDuplicateStartPJAudio(true);
        MediaFixture::TearDown();
    }
    // Reduces each route to the two values the cases compare; a route without a display name shows
    // as an empty string.
    std::vector<std::pair<std::string, Speaker>> routes() {
        std::vector<std::pair<std::string, Speaker>> out;
        for (const auto& route : audio->availableRouters()) out.emplace_back(route.displayName.value_or(""), route.speakerType);
        return out;
    }
    // Needs at least one capture level to have reached the engine, since `back()` on an empty list
    // is undefined.
    float lastCapture() { return stack->copy(stack->captureLevels).back(); }

    std::optional<testsupport::TempDir> temporary;
    std::filesystem::path folder;
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::shared_ptr<sip::AudioSessionManager> audio;
    bool hasCalls = true;
};

TEST_F(AudioTest, RoutesOfTheAvailableInputs) {
    using Routes = std::vector<std::pair<std::string, Speaker>>;
    struct Case {
        std::vector<sip::AudioPortDescription> inputs;
        Routes routes;
    };
    // The built-in microphone yields a plain and a loudspeaker route, other inputs a single one.
    // Order counts too: with the headset listed after the built-in microphone the plain route is
    // missing, with the headset first all three appear.
    const Case cases[] = {
        {{}, {}},
        {{kBuiltIn}, {{"Internal Mic", Speaker::available}, {"Internal Mic (Lautsprecher)", Speaker::selected}}},
        {{kBuiltIn, kHeadset}, {{"Internal Mic (Lautsprecher)", Speaker::selected}, {"Headset Mic", Speaker::unavailable}}},
        {{kHeadset, kBuiltIn},
         {{"Headset Mic", Speaker::unavailable}, {"Internal Mic", Speaker::available},
          {"Internal Mic (Lautsprecher)", Speaker::selected}}},
        {{kBluetooth}, {{"BT Mic", Speaker::unavailable}}},
    };
    for (const auto& c : cases) {
        port->inputs = c.inputs;
        EXPECT_EQ(routes(), c.routes) << c.inputs.size();
    }
    EXPECT_FALSE(AudioRoute::speakerTypeFromRawValue(3));
    EXPECT_EQ(AudioRoute::speakerTypeFromRawValue(1), Speaker::selected);
}

TEST_F(AudioTest, CurrentRouteSelectionAndKeys) {
    const auto none = audio->currentRoute();
    EXPECT_FALSE(none.port);
    EXPECT_FALSE(none.identifier(true));

    port->current = {kBuiltIn};
    port->outputs = {kReceiver};
    auto receiver = audio->currentRoute();
    EXPECT_EQ(receiver.speakerType, Speaker::available);
    EXPECT_EQ(receiver.displayName, "Internal Mic");
    // The key is made of the side (`false` gives In, `true` gives OUT), the port's own name
    // without the bracketed word, and whether the loudspeaker is selected.
    EXPECT_EQ(receiver.identifier(false), "X-SIP-In-Internal Mic-false");
    port->outputs = {kSpeaker};
    auto loud = audio->currentRoute();
    EXPECT_EQ(loud.speakerType, Speaker::selected);
    EXPECT_EQ(loud.displayName, "Internal Mic (Lautsprecher)");
    EXPECT_EQ(loud.identifier(true), "X-SIP-OUT-Internal Mic-true");

    // Three selections but two overrides: the loudspeaker route switches the override on, the
    // plain built-in route switches it off, and the Bluetooth route adds none but ends up as the
    // preferred input.
    audio->selectRoute(loud);
    audio->selectRoute(receiver);
    audio->selectRoute(AudioRoute{"BT Mic", kBluetooth, Speaker::unavailable});
    EXPECT_EQ(port->overrides, (std::vector<bool>{true, false}));
    EXPECT_EQ(port->preferred, kBluetooth);
    // Equality looks past the display name; port and speaker type decide.
    EXPECT_TRUE(loud == AudioRoute({"other name", kBuiltIn, Speaker::selected}));
    EXPECT_FALSE(loud == receiver);
}

TEST_F(AudioTest, LevelsAreRememberedPerRouteAndSideAndZeroIsNotRemembered) {
    EXPECT_EQ(audio->micVolumeForCurrentRoute(), 1.0f);  // no input: defaults, nothing stored
    audio->adjustMicVolume(0.3f);
    EXPECT_EQ(audio->micVolumeForCurrentRoute(), 1.0f);

    port->current = {kBuiltIn};
    port->outputs = {kReceiver};
    audio->adjustSpeakerVolume(0.4f);
    audio->adjustMicVolume(0.6f);
    // Same microphone, other output: the key now ends in true, so the 0.4 stored for the receiver
    // is not found and the default 1.0 comes back.
    port->outputs = {kSpeaker};
    EXPECT_EQ(audio->speakerVolumeForCurrentRoute(), 1.0f);
    audio->adjustSpeakerVolume(0.8f);
    EXPECT_EQ(audio->speakerVolumeForCurrentRoute(), 0.8f);
    port->outputs = {kReceiver};
    EXPECT_EQ(audio->speakerVolumeForCurrentRoute(), 0.4f);
    EXPECT_EQ(audio->micVolumeForCurrentRoute(), 0.6f);
    // Zero reaches the engine but is not kept, and it also clears the earlier 0.4: the next read
    // gives the default 1.0.
    audio->adjustSpeakerVolume(0.0f);
    EXPECT_EQ(audio->speakerVolumeForCurrentRoute(), 1.0f);
    EXPECT_EQ(stack->copy(stack->playbackLevels).back(), 0.0f);
}

TEST_F(AudioTest, MuteClosesTheMicrophoneAlsoAfterALevelAdjustment) {
    port->current = {kBuiltIn};
    port->outputs = {kReceiver};
    std::vector<bool> published;
    auto token = audio->mutePublisher().subscribe([&](const bool& value) { published.push_back(value); });
    audio->setMute(true);
    EXPECT_EQ(lastCapture(), 0.0f);
    // While muted, the new level is only remembered and the engine stays at 0; unmuting then
    // applies the stored 0.5.
    audio->adjustMicVolume(0.5f);
    EXPECT_EQ(lastCapture(), 0.0f) << "a level never opens a muted microphone";
    EXPECT_EQ(audio->micVolumeForCurrentRoute(), 0.5f);
    audio->setMute(false);
    EXPECT_EQ(lastCapture(), 0.5f);
    // The first false is the current state, delivered on subscribing; the level adjustment
    // publishes nothing.
    EXPECT_EQ(published, (std::vector<bool>{false, true, false}));
}

TEST_F(AudioTest, SoundDeviceStartsOnlyWhenACallNeedsIt) {
    EXPECT_FALSE(audio->soundDevices());
    hasCalls = false;
    audio->startAudioIfNeeded("f", "/a/b/File.cpp", 7);
    EXPECT_FALSE(audio->soundDevices());
    EXPECT_FALSE(log->matching("Do not Start Audio. No Call Available").empty());
    // The log line carries the bare file name, although the caller passed a full path.
    EXPECT_FALSE(log->matching(". from f File.cpp 7").empty());
    hasCalls = true;
    audio->startAudioIfNeeded("f", "File.cpp", 8);
    EXPECT_EQ(audio->soundDevices(), std::make_pair(-1, -2));
    // A second start while the devices already run leaves them as they are and only logs.
    audio->startAudioIfNeeded("f", "File.cpp", 9);
    EXPECT_FALSE(log->matching("Do not Start Audio. Current Devices already correct.").empty());
    audio->stoppjAudio();
    EXPECT_FALSE(audio->soundDevices());
    // With the setting off, the missing call no longer holds the start back.
    sip::SIPSettings::shared().setDoNotDuplicateStartPJAudio(false);
    hasCalls = false;
    audio->startAudioIfNeeded("f", "File.cpp", 10);
    EXPECT_EQ(audio->soundDevices(), std::make_pair(-1, -2));

    audio->setupAudioSession();
    EXPECT_EQ(port->session.options, 0x64u);
    EXPECT_EQ(port->session.ioBufferDuration, 0.005);
    EXPECT_EQ(port->session.sampleRate, 44100.0);
    audio->activateAudioSession();
    EXPECT_TRUE(port->session.active);
    audio->deactivateAudioSession();
    EXPECT_FALSE(port->session.active);
}

TEST_F(AudioTest, RouteChangeReasonsAndInterruptions) {
    // Zero has a text of its own, whereas 5 and 9 fall through to the default text.
    const std::pair<unsigned, const char*> reasons[] = {{0, "unknown"}, {1, "newDeviceAvailable"},
                                                        {2, "oldDeviceUnavailable"}, {4, "override"},
                                                        {5, "unKnownDefault"}, {8, "routeConfigurationChange"},
                                                        {9, "unKnownDefault"}};
    for (const auto& [reason, text] : reasons) EXPECT_STREQ(sip::routeChangeReasonDescription(reason), text);
    audio->handleRouteChange(1);
    EXPECT_FALSE(log->matching("Current Audio Route did Change:   ?").empty());
    EXPECT_FALSE(log->matching("Route Did Change with Reason: newDeviceAvailable").empty());

    struct Delegate : sip::SIPAudioSessionManagerDelegate {
        std::vector<bool> seen;
        void audioSessionManager(sip::AudioSessionManager&, bool began) override { seen.push_back(began); }
    };
    auto delegate = std::make_shared<Delegate>();
    audio->setDelegate(delegate);
    // Four notifications, three reports: an absent type is dropped, 1 means began, and other
    // values, even the unknown 7, count as ended.
    audio->audioSessionInterruptionNotification(std::nullopt);
    audio->audioSessionInterruptionNotification(1);
    audio->audioSessionInterruptionNotification(0);
    audio->audioSessionInterruptionNotification(7);
    EXPECT_EQ(delegate->seen, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace mediatest
