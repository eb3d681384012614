// The program's voicemail player against a private PulseAudio server with a
// null sink: a WAV and an AAC-in-CAF recording are decoded and played to
// their end (the sink's monitor hears the tone), the end is reported on the
// main queue; a pause keeps the position; broken recordings, and containers
// that name other inputs (a playlist, a concat script), give no player.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "AudioFixtures.h"
#include "app/Util/AudioPlayer.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/PulseAudioServer.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

class VoicemailPlayback : public testing::Test {
protected:
    void SetUp() override {
        auto server = testsupport::PulseAudioServer::start();
        ASSERT_TRUE(server) << server.error();
        pulse = std::move(server).value();
        ::setenv("PULSE_SERVER", pulse->serverAddress().c_str(), 1);
        auto dir = testsupport::TempDir::create("playback");
        ASSERT_TRUE(dir);
        scratch.emplace(std::move(dir).value());
    }
    void TearDown() override {
        if (HasFailure() && pulse) std::cerr << pulse->logTail() << "\n";
    }

    // Plays the recording to its end; the loudest sample the sink heard.
    int playToTheEnd(std::vector<std::uint8_t> recording, double expectedSeconds) {
        auto made = app::makeDecodedAudioPlayer(std::move(recording));
        EXPECT_TRUE(made) << (made ? "" : made.error().message);
        if (!made) return 0;
        auto player = std::move(made).value();
        EXPECT_NEAR(player->duration(), expectedSeconds, 0.1);
        std::optional<bool> finished;
        player->setFinished([&finished](bool ok) { finished = ok; });
        const auto file = scratch->file("heard.raw");
        auto recorder = pulse->recordSink(file);
        EXPECT_TRUE(recorder) << (recorder ? "" : recorder.error());
        std::this_thread::sleep_for(300ms);  // the recorder is listening
        EXPECT_TRUE(player->prepareToPlay());
        EXPECT_TRUE(player->play());
        EXPECT_TRUE(player->isPlaying());
        EXPECT_TRUE(loop->runUntil([&] { return finished.has_value(); }, 100000, 20s));
        EXPECT_EQ(finished, std::optional<bool>(true));
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->currentTime(), 0) << "back at the start";
        if (recorder) (*recorder)->stop();
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int loudest = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                          (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        }
        return loudest;
    }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    std::optional<testsupport::TempDir> scratch;
};

TEST_F(VoicemailPlayback, AWavAndAnAacCafRecordingPlayToTheirEndIntoTheSink) {
    EXPECT_GT(playToTheEnd(apptest::sineWav(1.5), 1.5), 2000);
    auto caf = apptest::sineAacCaf(1.5);
    ASSERT_FALSE(caf.empty()) << "the AAC encoder and CAF writer of libav";
    EXPECT_GT(playToTheEnd(std::move(caf), 1.5), 2000);
}

TEST_F(VoicemailPlayback, APauseKeepsThePositionAndASeekMovesIt) {
    auto made = app::makeDecodedAudioPlayer(apptest::sineWav(4));
    ASSERT_TRUE(made) << made.error().message;
    auto player = std::move(made).value();
    player->play();
    // A new stream of the null sink starts late: wait until sound was heard.
    for (int i = 0; i < 100 && player->currentTime() < 0.3; ++i) std::this_thread::sleep_for(50ms);
    player->stop();
    std::this_thread::sleep_for(600ms);  // a write under way ends first
    const double paused = player->currentTime();
    EXPECT_GE(paused, 0.3);
    EXPECT_LT(paused, 3.0);
    std::this_thread::sleep_for(300ms);
    EXPECT_DOUBLE_EQ(player->currentTime(), paused) << "paused, it stays";
    player->setCurrentTime(3);
    EXPECT_DOUBLE_EQ(player->currentTime(), 3);
    player->setCurrentTime(99);
    EXPECT_DOUBLE_EQ(player->currentTime(), 4) << "within the recording";
}

TEST_F(VoicemailPlayback, RecordingsThatCannotBeReadGiveNoPlayer) {
    std::vector<std::uint8_t> noise(20000);
    std::uint32_t state = 12345;
    for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    auto truncated = apptest::sineWav(1);
    truncated.resize(30);
    auto cutCaf = apptest::sineAacCaf(1);
    ASSERT_GT(cutCaf.size(), 200u);
    cutCaf.resize(200);
    // Containers that name other inputs: the WAV they name is on disk and
    // playable, and must not be opened.
    const auto named = scratch->file("named.wav");
    {
        const auto wav = apptest::sineWav(1);
        std::ofstream out(named, std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    auto textBytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const auto playlist = textBytes("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:" + named.string() +
                                    "\n#EXT-X-ENDLIST\n");
    const auto concat = textBytes("ffconcat version 1.0\nfile 'file:" + named.string() + "'\n");
    // Sound in a container no recording comes in (Sun audio), which decodes.
    std::vector<std::uint8_t> sunAudio;
    {
        auto be32 = [&sunAudio](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) sunAudio.push_back(static_cast<std::uint8_t>(v >> shift));
        };
        const std::uint32_t samples = 8000;
        be32(0x2e736e64), be32(24), be32(samples * 2), be32(3), be32(8000), be32(1);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / 8000.0));
            sunAudio.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
            sunAudio.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
    }
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{"Sun audio", sunAudio}, {"empty", {}}, {"random bytes", noise}, {"a cut WAV header", truncated}, {"a cut CAF", cutCaf},
                 {"over 50 MiB", std::vector<std::uint8_t>(app::AudioPlayer::kMaxAudioBytes + 1, 0)},
                 {"an HLS playlist naming a WAV", playlist}, {"a concat script naming a WAV", concat}};
    for (const auto& c : cases) {
        auto made = app::makeDecodedAudioPlayer(c.bytes);
        EXPECT_FALSE(made) << c.what;
        if (!made) {
            EXPECT_FALSE(made.error().message.empty()) << c.what;
        }
    }
}

}  // namespace
