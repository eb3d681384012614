#pragma once
// Recordings made by the tests themselves: a sine tone as 16-bit PCM WAV,
// and the same tone as AAC in a CAF file (the voice-message format).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Util/VoiceRecorder.h"
#include "testsupport/TempDir.h"

namespace apptest {

inline std::vector<std::uint8_t> sineWav(double seconds, int rate = 8000, double frequency = 440) {
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataBytes = samples * 2;
    std::vector<std::uint8_t> out;
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto text = [&out](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
    };
    text("RIFF");
    put32(36 + dataBytes);
    text("WAVE");
    text("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    text("data");
    put32(dataBytes);
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * frequency * i / rate))));
    return out;
}

// The tone as a voice message: AAC in a CAF file, made by the program's
// own voice message encoder. Empty when it fails.
inline std::vector<std::uint8_t> sineAacCaf(double seconds, int rate = 44100) {
    auto folder = testsupport::TempDir::create("tone");
    if (!folder) return {};
    const auto file = folder->file("tone.caf");
    auto encoder = app::makeCafAudioEncoder();
    if (!encoder->open(file, rate)) return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(0.4 * 32767 * std::sin(2 * M_PI * 440 * double(i) / rate));
    const bool written = encoder->write(samples) && encoder->finish();
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return written ? out : std::vector<std::uint8_t>{};
}

}  // namespace apptest
