// The desktop's voice recording: the sound server's capture (libpulse) on a
// worker thread feeding an encoder, and the recorder that joins the two.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Util/VoiceRecorder.h"
#include "platform/Lifetime.h"
#include "platform/MainQueue.h"
#include "platform/PulseLibrary.h"

namespace app {

namespace {

// 20 ms at 48 kHz: how long a stop may wait for the read in progress.
constexpr std::size_t kChunkFrames = 960;

// One worker thread per recording reads blocks from the sound server and passes them to the sink.
// Both callbacks run on that thread, so neither may call stop() directly: it would make the thread
// join itself.
class PulseAudioCapture final : public AudioCapture {
public:
    ~PulseAudioCapture() override { stop(); }

    platform::Result<void> start(int sampleRate, Sink sink, std::function<void(std::string)> failed) override {
        // Joins an earlier worker first, even one that ended by itself after a read error;
        // assigning to a thread that is still joinable would terminate the program.
        stop();
        pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(sampleRate), 1};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // The fragment size is in bytes: 960 mono samples of 2 bytes make 1920, the same amount
        // that each read asks for.
        attributes.fragsize = static_cast<std::uint32_t>(kChunkFrames * sizeof(std::int16_t));
        int error = 0;
        pa_simple* stream = platform::pulse().simple_new(nullptr, "Calvoria", PA_STREAM_RECORD, nullptr, "Voice message",
                                          &sampleFormat, nullptr, &attributes, &error);
        if (!stream) return platform::Error{error, std::string("sound server: ") + platform::pulse().strerror(error)};
        // Must be cleared before the thread starts, or the worker would see the flag of the
        // previous stop() and leave at once.
        stopping_ = false;
        worker_ = std::thread([this, stream, sink = std::move(sink), failed = std::move(failed)] {
            std::vector<std::int16_t> buffer(kChunkFrames);
            while (!stopping_) {
                int code = 0;
                // Blocks until the whole buffer is filled, so the stop flag is seen only between
                // reads.
                if (platform::pulse().simple_read(stream, buffer.data(), buffer.size() * sizeof(std::int16_t), &code) < 0) {
                    // An error during a stop is not reported, because the recording is ending
                    // anyway.
                    if (!stopping_ && failed) failed(std::string("sound server: ") + platform::pulse().strerror(code));
                    break;
                }
                // A block that was completed while stop() was waiting is dropped.
                if (stopping_) break;
                sink(buffer);
            }
            // The worker owns the stream from the start of the thread and frees it on each way out
            // of the loop.
            platform::pulse().simple_free(stream);
        });
        return {};
    }

    // Returns only after the worker has ended, so no sink call follows it. Calling it again, or
    // without a start, does nothing more than set the flag.
    void stop() override {
        stopping_ = true;
        if (worker_.joinable()) worker_.join();
    }

private:
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};

// Joins a capture to an encoder. Samples arrive on the capture's thread, while encoder calls and
// encoding_ are guarded by mutex_; failures travel to the owner's callbacks through the main
// queue.
class CapturingVoiceRecorder final : public VoiceRecorder {
public:
    CapturingVoiceRecorder(std::unique_ptr<AudioCapture> capture, std::unique_ptr<AudioEncoder> encoder,
                           std::filesystem::path file, int sampleRate)
        : capture_(std::move(capture)), encoder_(std::move(encoder)), file_(std::move(file)), sampleRate_(sampleRate) {}
    ~CapturingVoiceRecorder() override {
        // Ended before stop(), because finishing the encoder there may still queue an error report
        // for a recorder that is about to vanish.
        lifetime_.end();
        stop();
    }

    bool record() override {
        if (recording_) return true;
        std::lock_guard lock(mutex_);
        if (!encoder_->open(file_, sampleRate_)) return false;
        // Set before the capture starts, so that the first block is accepted. A block arriving
        // during record() waits in take() for the mutex.
        encoding_ = true;
        samples_ = 0;
        // The guarded work is made here, on the main thread that ends this
        // recorder; the capture's thread only hands it to the main queue.
        reportError_ = lifetime_.guard([this](const std::string& error) {
            if (encodeErrorDidOccur) encodeErrorDidOccur(error);
        });
        // Runs later on the main queue, so it checks again whether a recording is going on. The
        // callback's false marks an end caused by a capture failure.
        auto finish = lifetime_.guard([this] {
            if (!recording_) return;
            stop();
            if (didFinishRecording) didFinishRecording(false);
        });
        // The failure handler only queues finish, because finish calls stop(), which joins the
        // very thread reporting the failure.
        auto started = capture_->start(
            sampleRate_, [this](std::span<const std::int16_t> samples) { take(samples); },
            [finish](std::string) { platform::MainQueue::async(finish); });
        // The encoder is already open at this point and has to be closed again when the capture
        // cannot start.
        if (!started) {
            (void)encoder_->finish();
            encoding_ = false;
            return false;
        }
        recording_ = true;
        return true;
    }

    void stop() override {
        if (!recording_) return;
        recording_ = false;
        // The capture is stopped before the mutex is taken: its thread may be waiting for the
        // mutex in take(), and joining it while holding the lock would never end.
        capture_->stop();
        std::lock_guard lock(mutex_);
        // A failed write has already cleared encoding_, so a recording reports at most one encode
        // error.
        if (encoding_) {
            encoding_ = false;
            if (auto done = encoder_->finish(); !done) reportEncodeError(done.error().message);
        }
    }

    bool isRecording() const override { return recording_; }
    // Counts samples received, not time elapsed: 960 samples at 48000 Hz give 0.02 seconds. The
    // value remains after a stop until the next successful open in record().
    double currentTime() const override { return static_cast<double>(samples_.load()) / sampleRate_; }

private:
    void take(std::span<const std::int16_t> samples) {
        std::lock_guard lock(mutex_);
        // Blocks that come after a failed write are ignored and no longer advance the time.
        if (!encoding_) return;
        samples_ += samples.size();
        if (auto written = encoder_->write(samples); !written) {
            encoding_ = false;
            reportEncodeError(written.error().message);
        }
    }
    // Under mutex_.
    void reportEncodeError(const std::string& error) {
        platform::MainQueue::async([report = reportError_, error] {
            if (report) report(error);
        });
    }

    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<AudioEncoder> encoder_;
    std::filesystem::path file_;
    int sampleRate_;
    std::mutex mutex_;
    bool encoding_ = false;
    // Atomic so that it can be read without mutex_.
    std::atomic<bool> recording_{false};
    std::atomic<std::uint64_t> samples_{0};
    platform::Lifetime lifetime_;
    std::function<void(const std::string&)> reportError_;  // under mutex_, made by record()
};

// Whether the sound server (never started for this) has the source that a
// capture would read: PULSE_SOURCE's, else the default one.
bool soundServerHasSource() {
    pa_mainloop* loop = platform::pulse().mainloop_new();
    if (!loop) return false;
    pa_context* context = platform::pulse().context_new(platform::pulse().mainloop_get_api(loop), "Calvoria");
    bool found = false;
    if (context && platform::pulse().context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Bounds the whole exchange, connection included; a server that does not answer in two
        // seconds counts as having no source.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        pa_operation* query = nullptr;
        bool answered = false;
        // The library takes a plain function pointer, so the callback cannot capture and reaches
        // the two flags through this struct.
        struct Answer {
            bool* found;
            bool* answered;
        } answer{&found, &answered};
        while (std::chrono::steady_clock::now() < end && !answered) {
            // Does not block, which lets the loop check the deadline; the short sleep below keeps
            // it from spinning.
            if (platform::pulse().mainloop_iterate(loop, 0, nullptr) < 0) break;
            const auto state = platform::pulse().context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
            // The query can be sent only once the context is ready, and it is sent a single time.
            // An empty PULSE_SOURCE counts as unset.
            if (state == PA_CONTEXT_READY && !query) {
                const char* named = std::getenv("PULSE_SOURCE");
                query = platform::pulse().context_get_source_info_by_name(
                    context, named && *named ? named : "@DEFAULT_SOURCE@",
                    [](pa_context*, const pa_source_info* info, int eol, void* data) {
                        auto* a = static_cast<Answer*>(data);
                        if (info) *a->found = true;
                        // The first source settles the answer; an end or error mark without one
                        // leaves found false.
                        if (eol != 0 || info) *a->answered = true;
                    },
                    &answer);
                if (!query) break;
            }
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (query) {
            // An open query still points to the local answer, so it is cancelled before this
            // function's variables go away.
            if (!answered) platform::pulse().operation_cancel(query);
            platform::pulse().operation_unref(query);
        }
        platform::pulse().context_disconnect(context);
    }
    if (context) platform::pulse().context_unref(context);
    platform::pulse().mainloop_free(loop);
    return found;
}

class LinuxVoiceRecorderFactory final : public VoiceRecorderFactory {
public:
    // May block the caller for about two seconds when the server stays silent.
    bool hasUsableSource() override { return soundServerHasSource(); }
    platform::Result<std::unique_ptr<VoiceRecorder>> make(const std::filesystem::path& file) override {
        return makeCapturingVoiceRecorder(makePulseAudioCapture(), makeCafAudioEncoder(), file);
    }
};

}  // namespace

std::unique_ptr<AudioCapture> makePulseAudioCapture() { return std::make_unique<PulseAudioCapture>(); }

std::unique_ptr<VoiceRecorder> makeCapturingVoiceRecorder(std::unique_ptr<AudioCapture> capture,
                                                          std::unique_ptr<AudioEncoder> encoder,
                                                          std::filesystem::path file, int sampleRate) {
    return std::make_unique<CapturingVoiceRecorder>(std::move(capture), std::move(encoder), std::move(file), sampleRate);
}

std::shared_ptr<VoiceRecorderFactory> linuxVoiceRecorderFactory() { return std::make_shared<LinuxVoiceRecorderFactory>(); }

}  // namespace app
