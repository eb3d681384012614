#pragma once
// A second SIP phone on liblinphone in a process of its own (the program
// test_sip_phone): registers a user at the proxy over TCP, answers every
// call, plays a WAV file as its microphone and records what it hears.
// stop() ends its calls and closes the recording.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class SipPhone {
public:
    struct Options {
        std::string user;            // "201"
        std::uint16_t proxyPort = 0; // the proxy's TCP port on 127.0.0.1
        std::filesystem::path play;  // 8 kHz mono 16-bit WAV
    };

    // Returns once the phone is registered.
    static Result<std::unique_ptr<SipPhone>> start(Options options);

    // True once a call's media runs.
    bool connected() const;
    // Ends the calls and the program; the recording is complete afterwards.
    void stop();
    const std::filesystem::path& recording() const { return recording_; }
    std::string log() const;

    // A WAV file of a sine tone (8 kHz, mono, 16 bit).
    static void writeTone(const std::filesystem::path& file, double hertz, double seconds, double amplitude = 8000);
    // The 16-bit samples of a WAV file (the data chunk), none when unreadable.
    static std::vector<std::int16_t> readSamples(const std::filesystem::path& file, int* sampleRate = nullptr);
    // The power of one frequency in the samples (Goertzel), relative to the
    // signal's total power: near 1 for a pure tone, near 0 when absent.
    static double toneShare(const std::vector<std::int16_t>& samples, int sampleRate, double hertz);

private:
    SipPhone(TempDir dir) : dir_(std::move(dir)) {}
    TempDir dir_;
    std::filesystem::path recording_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
