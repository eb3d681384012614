// The desktop's voice recording against a private PulseAudio server: a
// source that hears a 440 Hz tone is recorded for two seconds, and the file
// decodes with libavformat as one mono 48 kHz AAC stream of about two
// seconds in which the tone is found. Without a source the factory says so.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <thread>

#include "app/Util/VoiceRecorder.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/PulseAudioServer.h"
#include "testsupport/SipPhone.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

struct Decoded {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;
};

// The first audio stream of the file as 16-bit samples of its first channel.
Decoded decodeFile(const std::filesystem::path& file) {
    Decoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        out.codec = parameters->codec_id;
        out.channels = parameters->ch_layout.nb_channels;
        out.rate = parameters->sample_rate;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, parameters);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto take = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                for (int i = 0; i < frame->nb_samples; ++i) {
                    double value = 0;
                    switch (frame->format) {
                        case AV_SAMPLE_FMT_S16:
                        case AV_SAMPLE_FMT_S16P: value = reinterpret_cast<const std::int16_t*>(frame->data[0])[i]; break;
                        case AV_SAMPLE_FMT_S32:
                        case AV_SAMPLE_FMT_S32P: value = reinterpret_cast<const std::int32_t*>(frame->data[0])[i] / 65536.0; break;
                        case AV_SAMPLE_FMT_FLT:
                        case AV_SAMPLE_FMT_FLTP: value = reinterpret_cast<const float*>(frame->data[0])[i] * 32767.0; break;
                        default: break;
                    }
                    out.samples.push_back(static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0)));
                }
            }
        };
        if (decoder && avcodec_open2(codec, decoder, nullptr) >= 0) {
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) take();
                av_packet_unref(packet);
            }
            avcodec_send_packet(codec, nullptr);
            take();
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
    avformat_close_input(&format);
    return out;
}

TEST(VoiceRecordingAudio, TwoSecondsOfAToneFromTheSoundServerDecodeAsMono48kHzWithTheTone) {
    testsupport::PulseAudioServer::Options options;
    options.toneSources = {{"tone440", 440}};
    auto server = testsupport::PulseAudioServer::start(options);
    ASSERT_TRUE(server) << server.error();
    auto pulse = std::move(server).value();
    auto dir = testsupport::TempDir::create("voice-audio");
    ASSERT_TRUE(dir);
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();

    ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    EXPECT_FALSE(app::linuxVoiceRecorderFactory()->hasUsableSource()) << "no sound server: no source";
    ::setenv("PULSE_SERVER", pulse->serverAddress().c_str(), 1);
    ::setenv("PULSE_SOURCE", "no_such_source", 1);
    EXPECT_FALSE(app::linuxVoiceRecorderFactory()->hasUsableSource());
    ::setenv("PULSE_SOURCE", "tone440", 1);
    auto factory = app::linuxVoiceRecorderFactory();
    ASSERT_TRUE(factory->hasUsableSource());

    const auto file = dir->file("take.caf");
    auto made = factory->make(file);
    ASSERT_TRUE(made) << made.error().message;
    auto recorder = std::move(made).value();
    ASSERT_TRUE(recorder->record());
    EXPECT_TRUE(recorder->isRecording());
    // The source may hand over what it buffered before the capture began at
    // once, so the pace is read from half a second on.
    std::this_thread::sleep_for(500ms);
    const double recordedFirst = recorder->currentTime();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    // What the source delivered keeps pace with the clock (a busy machine
    // may oversleep, so the clock is the measure, not the two seconds).
    const double recorded = recorder->currentTime() - recordedFirst;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NEAR(recorded, elapsed, 0.25);
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());
    const double taken = recorder->currentTime();

    const Decoded decoded = decodeFile(file);
    EXPECT_EQ(decoded.codec, AV_CODEC_ID_AAC) << avcodec_get_name(decoded.codec);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_EQ(decoded.rate, 48000);
    // Everything taken, and the encoder's priming of one frame at most.
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()) / 48000, taken, 0.05);
    ASSERT_GT(decoded.samples.size(), 48000u);
    // The middle second: the tone is most of what was heard.
    const std::vector<std::int16_t> middle(decoded.samples.begin() + 24000, decoded.samples.begin() + 72000);
    EXPECT_GT(testsupport::SipPhone::toneShare(middle, 48000, 440), 0.5);
    EXPECT_LT(testsupport::SipPhone::toneShare(middle, 48000, 1000), 0.05);
    platform::MainQueue::uninstall();
    ::unsetenv("PULSE_SOURCE");
}

}  // namespace
