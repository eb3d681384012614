#pragma once
// Recording a voice message into a file: a capture of the microphone feeds
// an encoder, each behind an interface, so the recorder screen runs the
// same on fakes in tests as on the desktop's sound server.
//
// The desktop's back end (linuxVoiceRecorderFactory) captures 48 kHz mono
// from the sound server's default source (PULSE_SOURCE names another) on a
// worker thread and encodes it into a Core Audio file (".caf", so every
// client files it as audio) as mono AAC at 32 kbit/s.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/Result.h"

namespace app {

// Takes 16-bit mono samples and writes the encoded file. One thread at a time.
class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    virtual platform::Result<void> open(const std::filesystem::path& file, int sampleRate) = 0;
    virtual platform::Result<void> write(std::span<const std::int16_t> samples) = 0;
    // Flushes and closes the file; the file is complete afterwards.
    virtual platform::Result<void> finish() = 0;
};

// Delivers microphone samples (16-bit mono) to `sink` on a thread of its own
// until stopped.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    using Sink = std::function<void(std::span<const std::int16_t> samples)>;
    // `failed` runs (on the capture thread) when the capture ends by itself.
    virtual platform::Result<void> start(int sampleRate, Sink sink, std::function<void(std::string)> failed) = 0;
    // Ends the capture; no sample is delivered after it returns.
    virtual void stop() = 0;
};

// One recording into one file.
class VoiceRecorder {
public:
    virtual ~VoiceRecorder() = default;
    virtual bool record() = 0;
    // Ends the recording; the file is complete when it returns.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Seconds recorded so far.
    virtual double currentTime() const = 0;
    // Reported on the main queue: the recording ended by itself (a capture
    // or encoding failure), with whether it ended well.
    std::function<void(bool successfully)> didFinishRecording;
    std::function<void(const std::string& error)> encodeErrorDidOccur;
};

class VoiceRecorderFactory {
public:
    virtual ~VoiceRecorderFactory() = default;
    // There is a source to record from (the desktop's microphone permission).
    virtual bool hasUsableSource() = 0;
    virtual platform::Result<std::unique_ptr<VoiceRecorder>> make(const std::filesystem::path& file) = 0;
};

// A recorder of a capture into an encoder: samples are encoded on the
// capture's thread; the time counts the samples taken.
std::unique_ptr<VoiceRecorder> makeCapturingVoiceRecorder(std::unique_ptr<AudioCapture> capture,
                                                          std::unique_ptr<AudioEncoder> encoder,
                                                          std::filesystem::path file, int sampleRate = 48000);

// The desktop's back end: the sound server and the Core Audio file encoder
// (also any thread's AAC-in-CAF writer: samples in, the whole file at finish).
std::unique_ptr<AudioCapture> makePulseAudioCapture();
std::unique_ptr<AudioEncoder> makeCafAudioEncoder();
std::shared_ptr<VoiceRecorderFactory> linuxVoiceRecorderFactory();

}  // namespace app
