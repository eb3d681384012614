#pragma once
// An independent SIP user agent for tests: baresip (Debian package
// baresip-core) in a home of its own, with one line at a registrar by UDP on
// loopback. Its microphone is a sine tone (48 kHz stereo, so opus is the
// codec it can send with), its speaker ALSA's null device. It is driven
// through its TCP control port (dial, hang up) and tells what it received in
// its log, which it writes line by line.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class BaresipPeer {
public:
    struct Options {
        std::string user;          // "203"
        std::string password;
        std::string domain;        // the registrar's domain
        std::string registrar;     // "127.0.0.1:5060", by UDP
        int toneHertz = 440;       // what its microphone hears
        bool autoAnswer = false;   // answers every call at once
    };

    // Returns once its control port answers (registering may take longer:
    // ask the registrar).
    static Result<std::unique_ptr<BaresipPeer>> start(Options options);

    // Calls `uri` ("sip:201@domain").
    Status dial(const std::string& uri);
    // Ends its calls.
    Status hangUp();

    // The DTMF digits it received as telephone events (each counted at its
    // start), in order, then those it received by SIP INFO.
    std::string digitsReceived() const;
    // Whether its log holds `text`.
    bool logged(const std::string& text) const;
    std::string log(std::size_t lines = 60) const { return process_->logTail(lines); }

private:
    explicit BaresipPeer(TempDir dir) : dir_(std::move(dir)) {}
    Status command(const std::string& name, const std::string& params);

    TempDir dir_;
    std::uint16_t controlPort_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
