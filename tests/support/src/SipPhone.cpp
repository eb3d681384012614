/*
 * Runs a SIP phone as a child process and holds the audio helpers that feed it and judge what it
 * heard. Starting it makes a private temporary folder, spawns the program there and polls its
 * output until it has registered; whether a call is connected is later read from the same captured
 * output. The audio side does not depend on the process: a tone is written as a WAV file, samples
 * are read back from one, and the share of one frequency in them is measured.
 */
#include "testsupport/SipPhone.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include "testsupport/TestPaths.h"

namespace testsupport {

namespace {

void put16(std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

Result<std::unique_ptr<SipPhone>> SipPhone::start(Options options) {
    auto dir = TempDir::create("sip-phone-" + options.user);
    if (!dir) return Error{dir.error()};
    std::unique_ptr<SipPhone> phone(new SipPhone(std::move(*dir)));
    phone->recording_ = phone->dir_.file("heard.wav");
    ChildProcess::Options child;
    child.program = buildPath(TESTSUPPORT_SIP_PHONE).string();
    child.args = {"--user",   options.user,       "--proxy",  "127.0.0.1:" + std::to_string(options.proxyPort),
                  "--play",   options.play.string(), "--record", phone->recording_.string(),
                  "--folder", phone->dir_.path().string()};
    child.workDir = phone->dir_.path();
    child.logDir = phone->dir_.path();
    child.name = "sip-phone-" + options.user;
    child.stopGrace = std::chrono::milliseconds(5000);
    auto spawned = ChildProcess::spawn(child);
    if (!spawned) return Error{spawned.error()};
    phone->process_ = std::move(*spawned);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before isRunning, so a phone that registered and ended at once still counts as
        // started.
        if (phone->process_->stdoutText().find("REGISTERED") != std::string::npos) return phone;
        if (!phone->process_->isRunning()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Error{"the SIP phone did not register\n" + phone->process_->logTail()};
}

bool SipPhone::connected() const { return process_ && process_->stdoutText().find("CONNECTED") != std::string::npos; }

void SipPhone::stop() {
    if (process_) process_->stop();
}

std::string SipPhone::log() const { return process_ ? process_->logTail(60) : std::string(); }

void SipPhone::writeTone(const std::filesystem::path& file, double hertz, double seconds, double amplitude) {
    constexpr int kRate = 8000;
    const auto count = static_cast<std::uint32_t>(seconds * kRate);
    std::ofstream out(file, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 36 further header bytes plus two per sample,
    // so half a second gives 4000 samples and 8036 here.
    put32(out, 36 + count * 2);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, count * 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The amplitude has to stay within 32767, since the value is cast to 16 bits without
        // clamping.
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hertz * i / kRate))));
    }
}

std::vector<std::int16_t> SipPhone::readSamples(const std::filesystem::path& file, int* sampleRate) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples;
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return samples;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // The rate sits 4 bytes into the chunk's body, 12 from the chunk's start, hence the 16
        // bytes that must be present.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && sampleRate && at + 16 <= bytes.size()) {
            std::uint32_t rate = 0;
            std::memcpy(&rate, bytes.data() + at + 12, 4);
            *sampleRate = static_cast<int>(rate);
        }
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // A recording cut short may announce more (or 0) bytes than it holds.
            const std::size_t end = size == 0 ? bytes.size() : std::min(bytes.size(), at + 8 + size);
            // Asking for i + 1 below the end drops an odd last byte.
            for (std::size_t i = at + 8; i + 1 < end; i += 2) {
                std::int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                samples.push_back(v);
            }
            break;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 14 bytes.
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Goertzel's recurrence gives the power at one frequency without a full transform; dividing by the
// total makes the result independent of loudness and length. A pure tone scores 2·(N²·A²/4) /
// (N·N·A²/2) = 1, while silence, no samples or a rate of 0 score 0.
double SipPhone::toneShare(const std::vector<std::int16_t>& samples, int sampleRate, double hertz) {
    if (samples.empty() || sampleRate <= 0) return 0;
    const double k = 2 * std::cos(2 * M_PI * hertz / sampleRate);
    double s1 = 0, s2 = 0, total = 0;
    for (std::int16_t sample : samples) {
        const double x = sample;
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += x * x;
    }
    if (total <= 0) return 0;
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // A pure tone of N samples gives power N²·A²/4 and total N·A²/2.
    return 2 * power / (static_cast<double>(samples.size()) * total);
}

}  // namespace testsupport
