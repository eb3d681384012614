#pragma once
// A private PulseAudio sound server for tests: one null sink (the default
// sink, "calvoria_null"), any further null sinks and null sources a test
// names, and a native socket in a temporary folder, no cookie needed. A client reaches it by PULSE_SERVER (environment()); what
// is played into the sink can be recorded from its monitor source.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class PulseAudioServer {
public:
    static constexpr const char* kSinkName = "calvoria_null";

    struct Options {
        // Further null sinks and null sources: name and description (one
        // word each: letters, digits and "_").
        std::vector<std::pair<std::string, std::string>> moreSinks;
        std::vector<std::pair<std::string, std::string>> sources;
        // Sources that play a sine tone of so many hertz (48 kHz), clocked in
        // real time: a microphone that hears a tone. (A null sink's monitor
        // is no such microphone: with nobody asking for less, the sink renders
        // up to two seconds ahead, and a capture that joins then gets nothing
        // until real time has caught up.) The tone comes in blocks of a second
        // or more, not every few milliseconds as from a microphone: the SIP
        // engine's audio clock follows its capture, so a call's audio then
        // runs in bursts. Where a call's own timing is measured, the
        // microphone is a null source.
        std::vector<std::pair<std::string, int>> toneSources;
        // A sink that writes what it plays into a FIFO (recordPipeSink reads
        // it), clocked in real time like a sound card: 16-bit stereo at
        // 48 kHz, as a desktop's device plays. Empty: none. It is the
        // default sink when set.
        std::string pipeSink;
    };

    static Result<std::unique_ptr<PulseAudioServer>> start(Options options = {});

    // "unix:/tmp/calvoria-pulse-XXXXXX/native": the value for PULSE_SERVER.
    const std::string& serverAddress() const { return address_; }
    // {"PULSE_SERVER": serverAddress()}, for ChildProcess::Options::env.
    std::map<std::string, std::optional<std::string>> environment() const;
    // Records the sink's monitor (16-bit mono at 8000 Hz, raw) into `file`
    // until the returned process is stopped.
    Result<std::unique_ptr<ChildProcess>> recordSink(const std::filesystem::path& file) const;
    // Copies what the pipe sink plays (16-bit stereo at 48 kHz, raw,
    // interleaved) into `file` until the returned process is stopped.
    Result<std::unique_ptr<ChildProcess>> recordPipeSink(const std::filesystem::path& file) const;
    static constexpr int kPipeSinkRate = 48000;
    static constexpr int kPipeSinkChannels = 2;

    std::string logTail(std::size_t lines = 40) const { return process_->logTail(lines); }

private:
    explicit PulseAudioServer(TempDir dir) : dir_(std::move(dir)) {}

    TempDir dir_;
    std::string address_;
    std::filesystem::path pipeFile_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
