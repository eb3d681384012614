// The ring tone as the program plays it: the shipped tone file on the SIP
// engine's ring device, with the default sound device replaced by a file
// sink (ALSA's file plugin over its null device), so the test hears what
// the user would without a sound card. The layer is started as the program
// starts it; the rings of a real incoming call come through kamailio from
// a SIPp caller.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "../pjsipkit/Eventually.h"
#include "../pjsipkit/ProgramLayer.h"
#include "app/Models/Anruf/CallManagerLink.h"
#include "CallControlForTests.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Service/ProgramRingSoundPlayer.h"
#include "app/Service/ToneManager.h"
#include "platform/AppLifecycle.h"
#include "platform/SoundFile.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"
#include "testsupport/TestPaths.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/calls/SIPCallManager.h"

namespace {

using namespace std::chrono_literals;
using sipcoretest::eventually;

std::filesystem::path shippedToneFolder() { return testsupport::sourcePath(APP_RESOURCES_DIR); }

// The loudest sample written to the sink so far (16-bit samples).
int loudestSinkSample(const std::filesystem::path& sink) {
    std::ifstream in(sink, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(std::uint16_t(std::uint8_t(bytes[i])) |
                                                      std::uint16_t(std::uint8_t(bytes[i + 1])) << 8);
        loudest = std::max(loudest, std::abs(int(sample)));
    }
    return loudest;
}

class RingToneSink : public testing::Test {
protected:
    void SetUp() override {
        if (withCallControl) startKamailio();
        if (HasFatalFailure()) return;
        auto dir = testsupport::TempDir::create("ringsink");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        sink = data->path() / "sink.raw";
        // The system's ALSA configuration with the default device replaced by the file sink.
        const auto config = data->path() / "asound.conf";
        std::ofstream(config) << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << sink.string()
                              << "\"\n  format \"raw\"\n}\n";
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config.string()).c_str(), 1);
        platform::AppLifecycle::shared().set(platform::AppState::inactive);
        if (withCallControl) makeCallControl();
        layer = std::make_unique<callstest::ProgramLayer>(data->path(), [this](sip::SIPLayerDelegates& delegates) {
            if (control) control->connect(delegates);
        });
        ASSERT_TRUE(layer->startedOk);
        if (!withCallControl) return;
        auto added = layer->addAccount(kamailio->tcpPort());
        ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
        ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    }
    void startKamailio() {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created);
        auto server = testsupport::KamailioServer::start(*ca, {.user = callstest::kUser, .password = callstest::kPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
    }
    // The program's call control on the test's own settings (do-not-disturb
    // off) and the shipped tones, with a recording presence light.
    void makeCallControl() {
        callControl.emplace(data->path(), logger);
        callControl->options.toneFolder = shippedToneFolder();
        control = callControl->make();
    }
    void TearDown() override {
        if (HasFailure() && layer) layer->dumpLog();
        layer.reset();
        control.reset();
        sip::SIPLogfileManager::shared().setOnMediaError170488Detected(nullptr);
        unsetenv("ALSA_CONFIG_PATH");
        platform::AppLifecycle::shared().set(platform::AppState::background);
    }

    std::optional<testsupport::TempDir> data;
    std::filesystem::path sink;
    std::unique_ptr<callstest::ProgramLayer> layer;
    bool withCallControl = false;
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("ring-sink-test");
    std::optional<apptest::CallControlForTests> callControl;
    std::shared_ptr<app::ProgramCallControl> control;
};

class RingToneSinkWithCall : public RingToneSink {
protected:
    void SetUp() override {
        withCallControl = true;
        RingToneSink::SetUp();
    }
};

// The tone the settings call "ringtone.caf" is the shipped WAV: it plays
// on the engine's ring device, sounds in the sink and ends with its file.
TEST_F(RingToneSink, ShippedToneSoundsOnTheRingDeviceAndEndsWithItsFile) {
    app::ProgramRingSoundPlayer player(shippedToneFolder());
    const double length = player.duration("ringtone.caf");
    EXPECT_NEAR(length, 1.6, 0.01);
    EXPECT_EQ(player.duration(""), length);  // the system tone choice plays the same tone
    EXPECT_FALSE(player.toneFile("../ringtone.caf"));
    auto sound = player.createSound("ringtone.caf");
    ASSERT_TRUE(sound);
    player.play(*sound);
    EXPECT_TRUE(eventually([&] { return player.isPlaying(*sound); }, 5s));
    EXPECT_TRUE(eventually([&] { return loudestSinkSample(sink) > 3000; }, 5s)) << "sink stays silent";
    EXPECT_TRUE(eventually([&] { return !player.isPlaying(*sound); }, 5s)) << "still playing after the file's end";
    player.dispose(*sound);
}

// Disposing stops a playing sound at once; a sound of a missing folder is
// never created.
TEST_F(RingToneSink, DisposeStopsAPlayingSound) {
    app::ProgramRingSoundPlayer player(shippedToneFolder());
    auto sound = player.createSound("");
    ASSERT_TRUE(sound);
    player.play(*sound);
    ASSERT_TRUE(eventually([&] { return player.isPlaying(*sound); }, 5s));
    player.dispose(*sound);
    EXPECT_TRUE(eventually([&] { return !player.isPlaying(*sound); }, 1s));
    app::ProgramRingSoundPlayer noFolder(data->path() / "missing");
    EXPECT_FALSE(noFolder.createSound("ringtone.caf")) << "a folder that does not exist";
}

// A real incoming call rings through the program's call control: the
// receiver starts the unbounded ring, the tone sounds in the sink and is
// named; declining it (486 at the caller) ends the loop at the next step.
TEST_F(RingToneSinkWithCall, IncomingCallRingsOnTheSinkUntilDeclined) {
    testsupport::Sipp::Options uac;
    uac.scenario = testsupport::sourcePath(APP_CALLS_SIPP_DIR).string() + "/uac_invite_header_declined.xml";
    uac.service = callstest::kUser;
    uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
    uac.keys = {{"invite_header", "X-VL-CALLID: ring-sink-1"}};
    uac.timeout = 20s;
    auto caller = testsupport::Sipp::start(uac);
    ASSERT_TRUE(caller) << caller.error();
    ASSERT_TRUE(eventually([&] { return control->tones()->numberLeft() < 0; })) << kamailio->logTail();
    EXPECT_TRUE(eventually([&] { return loudestSinkSample(sink) > 3000; }, 5s)) << "sink stays silent";
    const auto calls = sip::SIPCallManager::shared()->cachedCallList();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(control->nameCache()->name(calls.front()->uuid()), "Anna Berg");
    sip::SIPCallManager::shared()->decline(calls.front(), std::nullopt, [](bool) {});
    EXPECT_EQ((*caller)->wait(20s), 0) << (*caller)->log();
    // One tone length plus 2 seconds at most.
    EXPECT_TRUE(eventually([&] { return control->tones()->numberLeft() == 0; }, 5s));
}

}  // namespace
