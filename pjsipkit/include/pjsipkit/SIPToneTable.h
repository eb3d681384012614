#pragma once
// The layer's tones: keypad tones 0..11 (index = 4 x column + row over
// 1209/1336/1477 Hz and 697/770/852/941 Hz, 500 ms on / 500 ms off), two
// 425 Hz signal tones (12: 480/480 ms, 13: 200/200 ms) and the ringback
// (425 Hz, 1000 ms on / 4000 ms off). The engine plays them from WAV data
// made here, looping; one cadence period per loop.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sip {

struct ToneDescription {
    int freq1 = 0;
    int freq2 = 0;  // 0: a single frequency
    int onMs = 0;
    int offMs = 0;
    int volume = 0;  // 0: the default level
};

class SIPToneTable {
public:
    static constexpr int kToneCount = 14;
    static constexpr int kSampleRate = 8000;

    // Tone `index`, none outside 0..13.
    static std::optional<ToneDescription> tone(int index);
    static ToneDescription ringback();

    // 16-bit mono samples of `periods` cadence periods at `sampleRate`.
    static std::vector<std::int16_t> samples(const ToneDescription& tone, int periods = 1,
                                             int sampleRate = kSampleRate);
    // A canonical PCM WAV file image of the samples.
    static std::vector<std::uint8_t> wav(const std::vector<std::int16_t>& samples, int sampleRate = kSampleRate);
    // Reads back the samples of a WAV image written by wav(); none when the
    // image is not such a file.
    static std::optional<std::vector<std::int16_t>> samplesFromWav(const std::vector<std::uint8_t>& image);
    // Writes `image` to `file` (through a temporary file and a rename).
    static bool writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& image);
};

}  // namespace sip
