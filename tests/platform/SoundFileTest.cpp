// The length of a WAV file read from its header, and files that are not
// usable WAV files: no length and no crash.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/SoundFile.h"
#include "testsupport/TempDir.h"

namespace {

// Builds WAV headers byte by byte, writes each to a file and compares the duration read back with
// the expected one, or with none. Numbers go in least significant byte first, as RIFF requires, so
// littleEndian(16, 4) yields the bytes 10 00 00 00 in hex. The cases share one file name, each
// replacing the bytes of the one before.
std::string littleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// A PCM WAV header: format chunk, optional extra chunk, data chunk header
// announcing `dataBytes` (the samples themselves are not needed).
std::string waveHeader(std::uint32_t byteRate, std::uint32_t dataBytes, const std::string& extraChunk = "") {
    // One channel of 16-bit samples takes 2 bytes per frame, so the sample rate is half the byte
    // rate: 32000 bytes per second means 16000 Hz.
    std::string format = "fmt " + littleEndian(16, 4) + littleEndian(1, 2) + littleEndian(1, 2) +
                         littleEndian(byteRate / 2, 4) + littleEndian(byteRate, 4) + littleEndian(2, 2) +
                         littleEndian(16, 2);
    const std::string body = "WAVE" + format + extraChunk + "data" + littleEndian(dataBytes, 4);
    // The RIFF size counts the announced samples too, although they are not written.
    return "RIFF" + littleEndian(static_cast<std::uint32_t>(body.size() + dataBytes), 4) + body;
}

TEST(SoundFileTest, LengthFromTheHeaderAndUnusableFiles) {
    auto dir = testsupport::TempDir::create("soundfile");
    ASSERT_TRUE(dir) << dir.error();
    std::string manyChunks;
    for (int i = 0; i < 20; ++i) manyChunks += "junk" + littleEndian(0, 4);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<double> seconds;
    };
    // The length is data bytes over byte rate: 51200 / 32000 = 1.6. The 3-byte LIST chunk carries
    // a pad byte, which a reader must skip to find "data". Cutting at 24 leaves 4 of the 16 format
    // bytes.
    const std::vector<Case> cases{
        {"1.6 s at 16 kHz mono", waveHeader(32000, 51200), 1.6},
        {"a list chunk of odd size before the data", waveHeader(16000, 8000, "LIST" + littleEndian(3, 4) + "abc" + '\0'), 0.5},
        {"no RIFF", "RIFX" + waveHeader(32000, 100).substr(4), std::nullopt},
        {"cut inside the format chunk", waveHeader(32000, 100).substr(0, 24), std::nullopt},
        {"byte rate zero", waveHeader(0, 100), std::nullopt},
        {"data before the format", "RIFF" + littleEndian(12, 4) + "WAVEdata" + littleEndian(100, 4), std::nullopt},
        {"only chunks that are not data", "RIFF" + littleEndian(200, 4) + "WAVE" + manyChunks, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir->path() / "tone.wav";
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before it is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto seconds = platform::soundFileDuration(file);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
        }
    }
    EXPECT_FALSE(platform::soundFileDuration(dir->path() / "missing.wav"));
}

}  // namespace
