// The generated tones carry their two frequencies and their cadence.

#include <pjsipkit/SIPToneTable.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using sip::SIPToneTable;

// Relative power of `frequency` in a block of samples (Goertzel filter).
double goertzel(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count, double frequency) {
    // The phase step per sample in radians; at 8000 samples a second, 1000 Hz would give a quarter
    // of pi.
    const double w = 2.0 * std::numbers::pi * frequency / SIPToneTable::kSampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const double s0 = samples[i] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing by count squared makes the result independent of the block length: a sine of
    // amplitude A, with full scale as 1, gives about A * A / 4. The 0.005 used below thus means an
    // amplitude of about 0.14.
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (count * count);
}

TEST(SIPToneTableTest, EveryToneHasItsFrequenciesAndCadence) {
    const int columns[] = {1209, 1336, 1477};
    const int rows[] = {697, 770, 852, 941};
    const double probes[] = {425, 697, 770, 852, 941, 1209, 1336, 1477};
    for (int index = 0; index < SIPToneTable::kToneCount; ++index) {
        SCOPED_TRACE(index);
        const sip::ToneDescription tone = *SIPToneTable::tone(index);
        if (index < 12) {
            // The tones run down the columns, four rows to each: index 5 has column 5 / 4 = 1 and
            // row 5 % 4 = 1, so 1336 and 770 Hz.
            EXPECT_EQ(tone.freq1, columns[index / 4]);
            EXPECT_EQ(tone.freq2, rows[index % 4]);
            EXPECT_EQ(tone.onMs, 500);
            EXPECT_EQ(tone.offMs, 500);
        } else {
            EXPECT_EQ(tone.freq1, 425);
            EXPECT_EQ(tone.freq2, 0);
            EXPECT_EQ(tone.onMs, index == 12 ? 480 : 200);
            EXPECT_EQ(tone.offMs, tone.onMs);
        }
        const auto samples = SIPToneTable::samples(tone, 2);
        // 8 samples make a millisecond at 8000 Hz, so 500 ms are 4000 samples.
        const std::size_t on = static_cast<std::size_t>(tone.onMs) * 8;
        const std::size_t off = static_cast<std::size_t>(tone.offMs) * 8;
        ASSERT_EQ(samples.size(), 2 * (on + off));
        // Middle of the burst: only the tone's own frequencies are strong.
        const std::size_t window = 800;
        // Centres the window in the burst, away from its edges: (4000 - 800) / 2 = 1600 for a 500
        // ms tone, 400 for a 200 ms one.
        const std::size_t start = (on - window) / 2;
        for (double f : probes) {
            // A freq2 of 0 stands for no second tone and matches none of the probes.
            const bool own = f == tone.freq1 || f == tone.freq2;
            const double power = goertzel(samples, start, window, f);
            if (own) {
                EXPECT_GT(power, 0.005) << f;
            } else {
                EXPECT_LT(power, 0.0005) << f;
            }
        }
        // Silence for the off time, sound again in the second period.
        for (std::size_t i = on; i < on + off; ++i) ASSERT_EQ(samples[i], 0) << i;
        EXPECT_GT(goertzel(samples, on + off + start, window, tone.freq1), 0.005);
    }
    EXPECT_FALSE(SIPToneTable::tone(14));
    EXPECT_FALSE(SIPToneTable::tone(-1));
}

TEST(SIPToneTableTest, RingbackIs425HzOneSecondOnFourOff) {
    const auto ringback = SIPToneTable::ringback();
    const auto samples = SIPToneTable::samples(ringback);
    // Without a period count one period is made: 1 s of tone and 4 s of silence.
    ASSERT_EQ(samples.size(), 5u * 8000u);
    EXPECT_GT(goertzel(samples, 2000, 800, 425), 0.005);
    EXPECT_LT(goertzel(samples, 2000, 800, 697), 0.0005);
    for (std::size_t i = 8000; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0);
}

TEST(SIPToneTableTest, WavImageRoundTripsAndRejectsOtherData) {
    const auto samples = SIPToneTable::samples(*SIPToneTable::tone(5));
    const auto image = SIPToneTable::wav(samples);
    // A 44-byte header and two bytes per sample: the 8000 samples of this tone make 16044 bytes.
    ASSERT_EQ(image.size(), 44 + samples.size() * 2);
    EXPECT_EQ(SIPToneTable::samplesFromWav(image), samples);
    auto truncated = image;
    // Leaves the header whole but just 56 bytes of sound, far fewer than the header announces, so
    // the reader must compare the two.
    truncated.resize(100);
    EXPECT_FALSE(SIPToneTable::samplesFromWav(truncated));
    EXPECT_FALSE(SIPToneTable::samplesFromWav({}));
}

}  // namespace
