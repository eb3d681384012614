// The program's audio player: a recording held in memory, read with
// libavformat, decoded with libavcodec, resampled to 16-bit PCM (mono or
// stereo) with libswresample, and written to the sound server (PulseAudio's
// simple API) on a worker thread of its own. The recording is outside data
// (the PBX's): it is read through a bounded in-memory reader, and a
// recording from which no sound can be decoded gives no player.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "QVLogging/LoggerProvider.h"
#include "app/Util/AudioCodecs.h"
#include "app/Util/AudioPlayer.h"
#include "app/Util/AvErrorText.h"
#include "platform/MainQueue.h"
#include "platform/PulseLibrary.h"

namespace app {

namespace {

// 16384 bytes, the size of the buffer through which libavformat reads from MemoryInput.
constexpr int kAudioReadBufferSize = 1 << 14;
// Consecutive packets the decoder may refuse before the recording counts as broken.
constexpr int kAudioMaxBadPackets = 32;
// Packets read at most while looking for the first sound.
constexpr int kAudioProbePackets = 64;

platform::Error audioError(const std::string& text) { return platform::Error{EINVAL, text}; }

// The demuxers of the recordings the PBX and partners send: WAVE, MP3,
// Ogg (Opus, Vorbis), and AAC raw or in a Core Audio file (voice messages).
constexpr const char* kAudioContainers = "wav,mp3,ogg,caf,aac";

// A recording is one stream of bytes; no container may open another input.
int refuseNestedInput(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The recording as a seekable input of libavformat.
struct MemoryInput {
    // read() and seek() get this object's address as `opaque`, so it must neither move nor go away
    // while the AVIOContext exists.
    std::vector<std::uint8_t> data;
    // Stays within 0 and data.size(), which keeps the subtraction in read() from wrapping.
    std::size_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<MemoryInput*>(opaque);
        if (size <= 0) return 0;
        const std::size_t left = self->data.size() - self->position;
        // The end has its own code; a plain 0 is not how libavformat expects to hear of it.
        if (left == 0) return AVERROR_EOF;
        const std::size_t count = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buffer, self->data.data() + self->position, count);
        self->position += count;
        return static_cast<int>(count);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<std::int64_t>(self->data.size());
        // A question about the size, not a move: the position stays where it is.
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t target = offset;
        // AVSEEK_FORCE is a flag that may be added to the mode, so it is masked out before the
        // comparison.
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: break;
            case SEEK_CUR: target += static_cast<std::int64_t>(self->position); break;
            case SEEK_END: target += size; break;
            default: return -1;
        }
        // The end itself is a valid target, and the next read there reports the end of the data. A
        // refused seek leaves the position unchanged.
        if (target < 0 || target > size) return -1;
        self->position = static_cast<std::size_t>(target);
        return target;
    }
};

// One open recording: container, audio stream, decoder and resampler.
class AudioDecoder {
public:
    // Also cleans up after an open() that gave up half-way, since the free functions accept null
    // pointers. The container is closed before io_, which it reads through. With
    // AVFMT_FLAG_CUSTOM_IO libavformat leaves io_ to its owner. The buffer is freed through
    // io_->buffer because libavformat may have replaced the one first allocated.
    ~AudioDecoder() {
        codecs().swr_free(&resampler_);
        codecs().av_frame_free(&frame_);
        codecs().av_packet_free(&packet_);
        codecs().avcodec_free_context(&codec_);
        if (format_) codecs().avformat_close_input(&format_);
        if (io_) {
            codecs().av_freep(&io_->buffer);
            codecs().avio_context_free(&io_);
        }
    }

    static platform::Result<std::unique_ptr<AudioDecoder>> open(std::vector<std::uint8_t> data);

    int sampleRate() const { return codec_->sample_rate; }
    // 1 or 2, as chosen in open().
    int channels() const { return outputLayout_.nb_channels; }
    double duration() const { return duration_; }

    // `sound` may come with no samples when a frame converted to nothing, so callers have to
    // accept an empty stretch.
    enum class Step { sound, end, error };
    // The next stretch of sound as interleaved 16-bit samples.
    Step next(std::vector<std::int16_t>& samples, std::string& error);
    bool seek(double seconds);

private:
    Step convert(std::vector<std::int16_t>& samples, std::string& error);

    MemoryInput input_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVChannelLayout outputLayout_{};
    // Index of the chosen audio stream; next() drops the packets of others.
    int stream_ = -1;
    // Seconds, or 0 when neither the stream nor the container gives a length.
    double duration_ = 0;
    // Set once the decoder was told that no more packets come. Only seek() clears it.
    bool flushed_ = false;
};

// Builds the decoder step by step; on an early return the unique_ptr frees what exists so far. The
// codec table is checked before the object is made, because the destructor already calls through
// it.
platform::Result<std::unique_ptr<AudioDecoder>> AudioDecoder::open(std::vector<std::uint8_t> data) {
    if (data.empty()) return audioError("the recording is empty");
    if (data.size() > AudioPlayer::kMaxAudioBytes) return audioError("the recording is larger than 50 MiB");
    if (!audioCodecs()) return audioError("the audio codec libraries could not be opened");
    auto decoder = std::make_unique<AudioDecoder>();
    decoder->input_.data = std::move(data);
    auto* buffer = static_cast<std::uint8_t*>(codecs().av_malloc(kAudioReadBufferSize));
    if (!buffer) return audioError("out of memory");
    // From here on the buffer belongs to io_; before that it has to be freed by hand. The address
    // of input_ stays valid because the decoder lives on the heap and is handed on by pointer. The
    // 0 makes the context read-only.
    decoder->io_ = codecs().avio_alloc_context(buffer, kAudioReadBufferSize, 0, &decoder->input_, &MemoryInput::read,
                                               nullptr, &MemoryInput::seek);
    if (!decoder->io_) {
        codecs().av_free(buffer);
        return audioError("out of memory");
    }
    decoder->format_ = codecs().avformat_alloc_context();
    if (!decoder->format_) return audioError("out of memory");
    // With pb set beforehand, avformat_open_input() reads from it and needs no file name, hence
    // the null arguments below.
    decoder->format_->pb = decoder->io_;
    decoder->format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the containers recordings come in, and nothing but the bytes in
    // memory: a playlist or concat script would have libavformat open (and
    // fetch) whatever it names.
    decoder->format_->format_whitelist = codecs().av_strdup(kAudioContainers);
    decoder->format_->protocol_whitelist = codecs().av_strdup("");
    decoder->format_->io_open = &refuseNestedInput;
    // A null whitelist would mean no restriction, so a failed copy has to stop the opening. The
    // context has no open input yet, so it is freed directly and set to null for the destructor.
    if (!decoder->format_->format_whitelist || !decoder->format_->protocol_whitelist) {
        codecs().avformat_free_context(decoder->format_);
        decoder->format_ = nullptr;
        return audioError("out of memory");
    }
    if (int code = codecs().avformat_open_input(&decoder->format_, nullptr, nullptr, nullptr); code < 0) {
        decoder->format_ = nullptr;  // freed by the failed open
        return audioError("the recording could not be read: " + avText(code));
    }
    // Some formats reveal their sound parameters only in the packets, so libavformat reads ahead
    // here before a stream is chosen.
    if (int code = codecs().avformat_find_stream_info(decoder->format_, nullptr); code < 0)
        return audioError("the recording could not be read: " + avText(code));
    const AVCodec* codec = nullptr;
    decoder->stream_ = codecs().av_find_best_stream(decoder->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (decoder->stream_ < 0 || !codec) return audioError("the recording holds no sound it can decode");
    AVStream* stream = decoder->format_->streams[decoder->stream_];
    decoder->codec_ = codecs().avcodec_alloc_context3(codec);
    if (!decoder->codec_) return audioError("out of memory");
    if (codecs().avcodec_parameters_to_context(decoder->codec_, stream->codecpar) < 0 ||
        codecs().avcodec_open2(decoder->codec_, codec, nullptr) < 0)
        return audioError("the recording's sound cannot be decoded");
    const int inputChannels = decoder->codec_->ch_layout.nb_channels;
    // Later code divides by the rate and the channel count, so neither may be 0.
    if (decoder->codec_->sample_rate <= 0 || decoder->codec_->sample_rate > 384000 || inputChannels <= 0)
        return audioError("the recording's sound has no usable format");
    AVChannelLayout inputLayout{};
    // Some recordings give a channel count without saying which channel is which. The usual layout
    // for that count is then assumed, so that the resampler knows how to mix.
    if (decoder->codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        codecs().av_channel_layout_default(&inputLayout, inputChannels);
    } else if (codecs().av_channel_layout_copy(&inputLayout, &decoder->codec_->ch_layout) < 0) {
        return audioError("out of memory");
    }
    // Mono stays mono, two channels stay stereo, and six are mixed down to two.
    codecs().av_channel_layout_default(&decoder->outputLayout_, std::min(inputChannels, 2));
    // The rate is the same on both sides; only the sample format and the channel count change.
    // That is why the player can turn sample counts into seconds with sampleRate().
    const int made = codecs().swr_alloc_set_opts2(&decoder->resampler_, &decoder->outputLayout_, AV_SAMPLE_FMT_S16,
                                                  decoder->codec_->sample_rate, &inputLayout, decoder->codec_->sample_fmt,
                                                  decoder->codec_->sample_rate, 0, nullptr);
    codecs().av_channel_layout_uninit(&inputLayout);
    if (made < 0 || codecs().swr_init(decoder->resampler_) < 0)
        return audioError("the recording's sound cannot be converted");
    decoder->packet_ = codecs().av_packet_alloc();
    decoder->frame_ = codecs().av_frame_alloc();
    if (!decoder->packet_ || !decoder->frame_) return audioError("out of memory");

    // The stream's length is in its own time base: 40000 ticks of 1/8000 are 5 seconds. The
    // container's length, used when the stream has none, is in microseconds.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        decoder->duration_ = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (decoder->format_->duration != AV_NOPTS_VALUE && decoder->format_->duration > 0) {
        decoder->duration_ = static_cast<double>(decoder->format_->duration) / AV_TIME_BASE;
    }
    if (!std::isfinite(decoder->duration_) || decoder->duration_ < 0) decoder->duration_ = 0;

    // Some sound must come out before this counts as a recording.
    std::vector<std::int16_t> probe;
    std::string error;
    // Counts the results that held no samples. A single next() may read several packets before it
    // returns.
    int packets = 0;
    for (;;) {
        const auto step = decoder->next(probe, error);
        if (step == Step::sound && !probe.empty()) break;
        if (step != Step::sound || ++packets > kAudioProbePackets)
            return audioError("no sound could be decoded from the recording" + (error.empty() ? "" : ": " + error));
    }
    // The probe used up the beginning of the recording, so the decoder goes back for the first
    // play().
    decoder->seek(0);
    return decoder;
}

// Turns frame_ into interleaved samples. The vector is first sized for the most the resampler
// could give, then cut to what it gave.
AudioDecoder::Step AudioDecoder::convert(std::vector<std::int16_t>& samples, std::string& error) {
    const int capacity = codecs().swr_get_out_samples(resampler_, frame_->nb_samples);
    if (capacity < 0) {
        error = avText(capacity);
        return Step::error;
    }
    samples.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels()));
    auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
    // Capacity and result count samples per channel, hence the factor channels(): 1152 converted
    // in stereo make 2304 values.
    const int converted = codecs().swr_convert(resampler_, &out, capacity,
                                               const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
    // Released before the result is tested, so a failed conversion does not keep the frame's
    // buffers.
    codecs().av_frame_unref(frame_);
    if (converted < 0) {
        error = avText(converted);
        return Step::error;
    }
    samples.resize(static_cast<std::size_t>(converted) * static_cast<std::size_t>(channels()));
    return Step::sound;
}

// Asks the decoder for a frame first and reads a packet only when it wants input, because one
// packet may hold several frames.
AudioDecoder::Step AudioDecoder::next(std::vector<std::int16_t>& samples, std::string& error) {
    samples.clear();
    int badPackets = 0;
    for (;;) {
        const int received = codecs().avcodec_receive_frame(codec_, frame_);
        if (received == 0) return convert(samples, error);
        if (received == AVERROR_EOF) return Step::end;
        if (received != AVERROR(EAGAIN)) {
            error = avText(received);
            return Step::error;
        }
        // After the final flush a decoder that still asks for input has nothing more to give.
        // Without this test the loop would go on reading past the end.
        if (flushed_) return Step::end;
        const int read = codecs().av_read_frame(format_, packet_);
        if (read < 0) {
            // The end of the recording (or of what could be read of it):
            // what the decoder still holds comes out next.
            flushed_ = true;
            codecs().avcodec_send_packet(codec_, nullptr);
            continue;
        }
        // Packets of other streams, such as a cover picture, are not meant for this decoder.
        if (packet_->stream_index != stream_) {
            codecs().av_packet_unref(packet_);
            continue;
        }
        const int sent = codecs().avcodec_send_packet(codec_, packet_);
        codecs().av_packet_unref(packet_);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            // A refused packet is skipped, so a damaged spot does not end playback. An accepted
            // one starts the count again, and the 33rd refusal in a row gives up.
            if (++badPackets > kAudioMaxBadPackets) {
                error = avText(sent);
                return Step::error;
            }
        } else {
            badPackets = 0;
        }
    }
}

// Moves to the given time and makes the decoder ready to go on from there, also after the end was
// reached.
bool AudioDecoder::seek(double seconds) {
    AVStream* stream = format_->streams[stream_];
    const double base = av_q2d(stream->time_base);
    // Seconds become ticks of the stream: 2.5 s at a time base of 1/8000 is tick 20000. Negative
    // times count as 0.
    const auto target = static_cast<std::int64_t>(base > 0 ? std::max(0.0, seconds) / base : 0);
    // AVSEEK_FLAG_BACKWARD asks for a place at or before the target, so the sound may start
    // slightly early.
    const bool ok = codecs().av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) >= 0;
    // Drops frames from the old place and ends the drained state. flushed_ is cleared with it,
    // otherwise next() would report the end at once. Both happen even when the seek failed.
    codecs().avcodec_flush_buffers(codec_);
    flushed_ = false;
    return ok;
}

// The main thread only leaves requests (playing_, seekTo_, quit_) under mutex_ and wakes the
// worker, which does the decoding and the output in run(). Once the worker runs, it alone moves
// the decoder. The main thread reads just its duration, which no longer changes. Results come back
// through the atomics and finish().
class DecodedAudioPlayer final : public AudioPlayer {
public:
    // self_ holds the plain `this` in a shared pointer, so that queued callbacks can tell through
    // a weak pointer whether the player still exists.
    explicit DecodedAudioPlayer(std::unique_ptr<AudioDecoder> decoder)
        : decoder_(std::move(decoder)), self_(std::make_shared<DecodedAudioPlayer*>(this)) {}

    // The worker uses the members, so it is joined before they are destroyed. The join waits for a
    // write or drain in progress. With self_ released, a finish report still in the main queue
    // does nothing.
    ~DecodedAudioPlayer() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
        self_.reset();
    }

    bool prepareToPlay() override {
        std::lock_guard lock(mutex_);
        // Started once and kept until destruction. It waits in run() at first, and the sound
        // output is not opened before the first play().
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        return true;
    }
    // Returns true as soon as the request is left; a missing sound output is reported later
    // through the finish callback with false.
    bool play() override {
        prepareToPlay();
        {
            std::lock_guard lock(mutex_);
            // Set under the lock although it is atomic: otherwise the change could fall between
            // the worker's test and its sleep, and the wake-up would be lost.
            playing_ = true;
        }
        wake_.notify_all();
        return true;
    }
    void stop() override {
        {
            std::lock_guard lock(mutex_);
            playing_ = false;
        }
        wake_.notify_all();
    }
    bool isPlaying() const override { return playing_.load(); }
    // A recording of unknown length has a duration of 0, so the position then reads 0 as well.
    double currentTime() const override { return std::clamp(position_.load(), 0.0, std::max(0.0, duration())); }
    void setCurrentTime(double seconds) override {
        // Infinities and NaN go to the start; other values are kept within the recording.
        const double target = std::isfinite(seconds) ? std::clamp(seconds, 0.0, std::max(0.0, duration())) : 0;
        {
            std::lock_guard lock(mutex_);
            seekTo_ = target;
        }
        // Set at once, so currentTime() shows the new place before the worker has moved there.
        position_ = target;
        wake_.notify_all();
    }
    double duration() const override { return decoder_->duration(); }

private:
    // Called on the worker. The weak pointer is taken there while self_ still exists, because the
    // destructor joins the worker before releasing it. The main thread also destroys the player,
    // so it cannot vanish between the lock and the call.
    void finish(bool successfully) {
        std::weak_ptr<DecodedAudioPlayer*> weak = self_;
        platform::MainQueue::async([weak, successfully] {
            if (auto self = weak.lock()) (*self)->reportFinished(successfully);
        });
    }

    pa_simple* openOutput() {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_S16NE;
        sampleFormat.rate = static_cast<std::uint32_t>(decoder_->sampleRate());
        sampleFormat.channels = static_cast<std::uint8_t>(decoder_->channels());
        pa_buffer_attr attributes{};
        // The value -1 leaves a setting to the sound server.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // Asks the server to hold about 150 ms, a short buffer so that a pause or seek is heard
        // soon. At 8000 Hz mono that is 1200 samples, or 2400 bytes.
        attributes.tlength = static_cast<std::uint32_t>(platform::pulse().usec_to_bytes(150 * 1000, &sampleFormat));
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        pa_simple* output = platform::pulse().simple_new(nullptr, "Calvoria", PA_STREAM_PLAYBACK, nullptr, "Voicemail", &sampleFormat, nullptr,
                                          &attributes, &error);
        if (!output)
            qvlogging::LoggerProvider::shared()->error(std::string("Voicemail playback: no sound output: ") +
                                                       platform::pulse().strerror(error));
        return output;
    }

    // The worker's loop. Each round handles a pause, then a seek, then one stretch of sound, so a
    // request waits for one stretch at most, or for the drain at the end. `output` belongs to this
    // function alone.
    void run() {
        pa_simple* output = nullptr;
        std::vector<std::int16_t> samples;
        double written = 0;  // seconds of sound handed to the server since the last seek
        // Place in the recording from which `written` counts; start plus written, less the
        // server's delay, is what is being heard.
        double start = 0;
        // True while the server may hold sound of this playback, so that a pause flushes once and
        // then goes to sleep.
        bool flushPending = false;
        for (;;) {
            std::optional<double> seekTo;
            {
                std::unique_lock lock(mutex_);
                // Calls to the server may block, so the lock is released first. If 3.0 s were
                // written and the server still held 0.15 s, the position is 2.85, and the decoder
                // goes back there so that the dropped part is heard after the pause.
                if (!playing_ && !seekTo_ && !quit_ && flushPending && output) {
                    // Paused: what the server still holds is dropped, and the
                    // next play goes on from what was heard.
                    lock.unlock();
                    platform::pulse().simple_flush(output, nullptr);
                    flushPending = false;
                    start = position_.load();
                    written = 0;
                    decoder_->seek(start);
                    continue;
                }
                wake_.wait(lock, [this] { return quit_ || seekTo_ || playing_.load(); });
                if (quit_) break;
                // Taken and cleared under the lock, so a seek that arrives later is kept for the
                // next round.
                seekTo = std::exchange(seekTo_, std::nullopt);
            }
            // Handled while paused too. The order to quit, stop or seek again is looked at once
            // more before any sound is decoded.
            if (seekTo) {
                decoder_->seek(*seekTo);
                if (output) platform::pulse().simple_flush(output, nullptr);
                start = *seekTo;
                written = 0;
                continue;
            }
            // Opened at the first play and kept for the following ones. After a failure playing_
            // is false, so the loop sleeps and the next play() tries again.
            if (!output && !(output = openOutput())) {
                playing_ = false;
                finish(false);
                continue;
            }
            std::string error;
            switch (decoder_->next(samples, error)) {
                case AudioDecoder::Step::sound: {
                    int code = 0;
                    const std::size_t bytes = samples.size() * sizeof(std::int16_t);
                    // The write blocks while the server's buffer is full, which is what paces this
                    // loop. A stretch without samples is passed over.
                    if (bytes > 0 && platform::pulse().simple_write(output, samples.data(), bytes, &code) < 0) {
                        qvlogging::LoggerProvider::shared()->error(std::string("Voicemail playback failed: ") +
                                                                   platform::pulse().strerror(code));
                        playing_ = false;
                        finish(false);
                        // Leaves only the switch; with playing_ false the loop goes back to
                        // waiting.
                        break;
                    }
                    // 2304 values in stereo at 48000 Hz are 1152 samples per channel, or 0.024 s.
                    written += static_cast<double>(samples.size()) / decoder_->channels() / decoder_->sampleRate();
                    const pa_usec_t latency = platform::pulse().simple_get_latency(output, &code);
                    // An unknown latency counts as no delay.
                    const double delay = latency == static_cast<pa_usec_t>(-1) ? 0 : static_cast<double>(latency) / 1e6;
                    // The server may report more delay than was written so far, and the position
                    // must not fall behind the starting point.
                    position_ = start + std::max(0.0, written - delay);
                    flushPending = true;
                    break;
                }
                case AudioDecoder::Step::end: {
                    // Waits until the server has played what it holds, so that finish(true) is not
                    // sent before the last sound. Everything then goes back to 0, and the next
                    // play() starts from the beginning.
                    platform::pulse().simple_drain(output, nullptr);
                    decoder_->seek(0);
                    start = written = 0;
                    position_ = 0;
                    flushPending = false;
                    playing_ = false;
                    finish(true);
                    break;
                }
                case AudioDecoder::Step::error:
                    qvlogging::LoggerProvider::shared()->error("Voicemail playback: the recording could not be decoded: " +
                                                               error);
                    playing_ = false;
                    finish(false);
                    break;
            }
        }
        if (output) platform::pulse().simple_free(output);
    }

    std::unique_ptr<AudioDecoder> decoder_;
    std::shared_ptr<DecodedAudioPlayer*> self_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    // Atomic because isPlaying() and the worker read it without the lock; the same goes for
    // position_.
    std::atomic<bool> playing_{false};
    std::atomic<double> position_{0};
    // Holds one target only: when several seeks arrive before the worker looks, the last one
    // counts.
    std::optional<double> seekTo_;
    bool quit_ = false;
};

}  // namespace

// Opening has already decoded some sound, so a recording without any ends here as an error and no
// player is made.
AudioPlayerResult makeDecodedAudioPlayer(std::vector<std::uint8_t> data) {
    auto decoder = AudioDecoder::open(std::move(data));
    if (!decoder) return decoder.error();
    return std::unique_ptr<AudioPlayer>(std::make_unique<DecodedAudioPlayer>(std::move(decoder).value()));
}

AudioPlayerFactory& audioPlayerFactory() {
    // One factory for the whole process, returned by reference so that assigning to it replaces it
    // for later callers.
    static AudioPlayerFactory factory = [](std::vector<std::uint8_t> data) { return makeDecodedAudioPlayer(std::move(data)); };
    return factory;
}

}  // namespace app
