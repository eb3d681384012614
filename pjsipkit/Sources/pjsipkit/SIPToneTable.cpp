/*
 * Synthesises signalling tones as 16-bit mono samples and converts them to and from WAV images. A
 * tone description from the table goes through samples(), then wav(), and writeFile() puts the
 * image on disk; samplesFromWav() reads back the layout that wav() writes. The functions share no
 * mutable state.
 */
#include <pjsipkit/SIPToneTable.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <system_error>

namespace sip {

namespace {

// tone() hands out rows by position, so reordering them changes what each index means. A second
// frequency of 0 marks a single tone.
constexpr std::array<ToneDescription, SIPToneTable::kToneCount> kTones{{
    {1209, 697, 500, 500, 500},  {1209, 770, 500, 500, 500},  {1209, 852, 500, 500, 500},
    {1209, 941, 500, 500, 500},  {1336, 697, 500, 500, 500},  {1336, 770, 500, 500, 500},
    {1336, 852, 500, 500, 500},  {1336, 941, 500, 500, 500},  {1477, 697, 500, 500, 500},
    {1477, 770, 500, 500, 500},  {1477, 852, 500, 500, 500},  {1477, 941, 500, 500, 500},
    {425, 0, 480, 480, 0},       {425, 0, 200, 200, 0},
}};

// Peak of the whole signal: two tones share it, a single tone takes it all.
constexpr double kDefaultPeak = 0.4 * 32767.0;

// Bytes are written and read low byte first, as WAV requires, whatever the host's byte order:
// 0x1234 becomes 0x34, 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}
// The caller must make sure that four bytes exist from this position; there is no check here.
std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
           (static_cast<std::uint32_t>(in[at + 2]) << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}
std::uint16_t get16(const std::vector<std::uint8_t>& in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

}  // namespace

std::optional<ToneDescription> SIPToneTable::tone(int index) {
    if (index < 0 || index >= kToneCount) return std::nullopt;
    return kTones[static_cast<std::size_t>(index)];
}

ToneDescription SIPToneTable::ringback() { return ToneDescription{425, 0, 1000, 4000, 0}; }

std::vector<std::int16_t> SIPToneTable::samples(const ToneDescription& tone, int periods, int sampleRate) {
    // Lengths round down to whole samples: 200 ms at 8000 Hz gives 1600, and 5 ms at 44100 Hz
    // gives 220.
    const std::size_t on = static_cast<std::size_t>(tone.onMs) * static_cast<std::size_t>(sampleRate) / 1000;
    const std::size_t off = static_cast<std::size_t>(tone.offMs) * static_cast<std::size_t>(sampleRate) / 1000;
    // Halving keeps the sum of two sines within the same peak, about 13107, so it cannot overflow
    // 16 bits.
    const double amplitude = tone.freq2 ? kDefaultPeak / 2 : kDefaultPeak;
    // A short ramp at both ends of each burst avoids clicks.
    const std::size_t ramp = std::min<std::size_t>(on / 2, static_cast<std::size_t>(sampleRate) / 200);
    // Every period is the same burst and pause: it is computed once (the
    // tables are made on each engine start) and repeated.
    std::vector<std::int16_t> period;
    period.reserve(on + off);
    const double w1 = 2.0 * std::numbers::pi * tone.freq1 / sampleRate;
    const double w2 = 2.0 * std::numbers::pi * tone.freq2 / sampleRate;
    for (std::size_t i = 0; i < on; ++i) {
        double gain = 1.0;
        // With 1600 samples at 8000 Hz the ramp is 40 samples: gain climbs from 0 at index 0 to 1
        // at index 40, and falls from 39/40 at index 1560 to 0 at index 1599. A burst too short
        // for a ramp gives 0 here, and the test avoids dividing by it.
        if (ramp && i < ramp) gain = static_cast<double>(i) / ramp;
        if (ramp && on - i <= ramp) gain = std::min(gain, static_cast<double>(on - i - 1) / ramp);
        const double t = static_cast<double>(i);
        double v = std::sin(w1 * t);
        if (tone.freq2) v += std::sin(w2 * t);
        period.push_back(static_cast<std::int16_t>(std::lround(amplitude * gain * v)));
    }
    period.insert(period.end(), off, 0);
    std::vector<std::int16_t> out;
    // A negative count is clamped because the cast would turn it into a huge reservation; the
    // result is then empty.
    out.reserve(period.size() * static_cast<std::size_t>(std::max(periods, 0)));
    for (int p = 0; p < periods; ++p) out.insert(out.end(), period.begin(), period.end());
    return out;
}

std::vector<std::uint8_t> SIPToneTable::wav(const std::vector<std::int16_t>& samples, int sampleRate) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 8000 samples make 16000 data bytes, a size
    // field of 16036 and an image of 16044 bytes.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

// Accepts only the fixed 44-byte header that wav() produces; a file with extra chunks before the
// data is rejected. The sample rate is not returned, so the caller has to know it. The length test
// comes first because the others read at fixed offsets.
std::optional<std::vector<std::int16_t>> SIPToneTable::samplesFromWav(const std::vector<std::uint8_t>& image) {
    if (image.size() < 44 || std::memcmp(image.data(), "RIFF", 4) != 0 || std::memcmp(image.data() + 8, "WAVE", 4) != 0 ||
        std::memcmp(image.data() + 36, "data", 4) != 0 || get16(image, 20) != 1 || get16(image, 22) != 1 ||
        get16(image, 34) != 16) {
        return std::nullopt;
    }
    const std::uint32_t bytes = get32(image, 40);
    // An odd size would split a sample, and a size beyond the image would read past its end. Extra
    // bytes after the data are ignored.
    if (bytes % 2 != 0 || 44 + static_cast<std::size_t>(bytes) > image.size()) return std::nullopt;
    std::vector<std::int16_t> out(bytes / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(get16(image, 44 + 2 * i));
    return out;
}

bool SIPToneTable::writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& image) {
    // The image goes to a sibling file that is then renamed over the target, so readers do not see
    // a half-written tone. The inner block closes the stream before the rename.
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

}  // namespace sip
