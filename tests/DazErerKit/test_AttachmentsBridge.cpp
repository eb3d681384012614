// The bridge over real chunk files: data and file: URLs in, plaintext out,
// and the library's failures surfacing as errors.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DazErerKit/AttachmentsBridge.h"
#include "DazErerKit/Models.h"
#include "testsupport/TempDir.h"

using namespace dazererkit;
using nlohmann::json;

namespace {

// Runs the attachments bridge on real files in a temporary folder. Encryption writes chunk files
// to the folder and returns a JSON descriptor; decryptChunk takes one entry of that descriptor,
// the buffer size and the same folder, and returns the plain bytes. The two directions report
// failures differently: encryption puts a negative status into its JSON text, while decryption
// returns an error with code, domain and description.
class AttachmentsBridgeTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_ = testsupport::TempDir::create("bridge").value();
    std::string workDir() const { return dir_.path().string(); }
    size_t files() const
    {
        // Counts the entries of the folder itself, without going into subfolders.
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()), {}));
    }
};

std::vector<uint8_t> bytes(size_t n)
{
    std::vector<uint8_t> data(n);
    // The pattern repeats after 256 bytes, which does not divide 1000. The chunks of the round
    // trip therefore start with different bytes (7, 31 and 55), and swapped chunks would be
    // noticed.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    return data;
}

TEST_F(AttachmentsBridgeTest, EmptyDataGivesEmptyTextAndNoFile)
{
    EXPECT_EQ(AttachmentsBridge::encryptSplitAttachment({}, workDir(), 1048576), "");
    EXPECT_EQ(files(), 0u);
}

TEST_F(AttachmentsBridgeTest, DataRoundTripThroughTheModels)
{
    const auto plain = bytes(2500);
    const std::string text = AttachmentsBridge::encryptSplitAttachment(plain, workDir(), 1000);
    auto array = modelFromJsonString<ChunkArrayModel>(text);
    ASSERT_TRUE(array);
    // 2500 bytes at 1000 per chunk: two full chunks and one of 500.
    ASSERT_EQ(array->chunks->size(), 3u);
    std::vector<uint8_t> joined;
    for (const auto& chunk : *array->chunks) {
        // Each entry goes through the model and back to text before decryption, so a field the
        // models dropped or changed would make this fail.
        auto part = AttachmentsBridge::decryptChunk(jsonString(chunk), 1000, workDir());
        ASSERT_TRUE(part) << part.error().description;
        joined.insert(joined.end(), part->begin(), part->end());
    }
    EXPECT_EQ(joined, plain);
}

TEST_F(AttachmentsBridgeTest, FileUrlWithSpacesWorksOtherSchemesAreRefused)
{
    const auto plain = bytes(3000);
    const auto source = dir_.path() / "my holiday photo.bin";
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()), 3000);
    const std::string encoded = "file://" + (dir_.path() / "my%20holiday%20photo.bin").string();
    // 3000 bytes fit into one chunk of 4096, so decrypting the first entry below gives back the
    // whole file.
    const std::string text = AttachmentsBridge::encryptSplitAttachmentWithURL(encoded, workDir(), 4096);
    const json descriptor = json::parse(text);
    ASSERT_EQ(descriptor.at("status"), 0) << text;
    auto part = AttachmentsBridge::decryptChunk(descriptor["chunks"][0].dump(), 4096, workDir());
    ASSERT_TRUE(part);
    EXPECT_EQ(part.value(), plain);

    // Accepted forms: percent signs are decoded, the host may be missing or localhost, and the
    // scheme may be in capitals and without the double slash.
    EXPECT_EQ(AttachmentsBridge::localPathOfFileUrl("file:///tmp/a%20b"), "/tmp/a b");
    EXPECT_EQ(AttachmentsBridge::localPathOfFileUrl("file://localhost/tmp/x"), "/tmp/x");
    EXPECT_EQ(AttachmentsBridge::localPathOfFileUrl("FILE:/tmp/x"), "/tmp/x");
    // Refused are another scheme, another host, a bare path, a relative path and an encoded zero
    // byte, which would end the path early in C functions.
    for (const char* refused : {"https://example.org/x", "file://otherhost/tmp/x", "/tmp/x", "file:relative",
                                "file:///tmp/a%00b"}) {
        EXPECT_EQ(AttachmentsBridge::localPathOfFileUrl(refused), "") << refused;
        EXPECT_EQ(json::parse(AttachmentsBridge::encryptSplitAttachmentWithURL(refused, workDir(), 100)),
                  json::parse(R"({"status":-605})"))
            << refused;
    }
}

TEST_F(AttachmentsBridgeTest, FailuresComeBackAsErrors)
{
    const auto plain = bytes(100);
    json entry = json::parse(AttachmentsBridge::encryptSplitAttachment(plain, workDir(), 100))["chunks"][0];
    // The replacement is well-formed text of the same kind but not the chunk's checksum, so the
    // failure comes from the comparison and not from parsing.
    entry["hmac"] = entry["aes_key"];
    auto mismatch = AttachmentsBridge::decryptChunk(entry.dump(), 100, workDir());
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().code, -602);
    EXPECT_EQ(mismatch.error().domain, kAttachmentErrorDomain);
    EXPECT_EQ(mismatch.error().description, "Chunk HMAC check failed, processing aborted");

    // The entry still carries the wrong checksum, yet the answer is -605 and not -602: the size is
    // checked first.
    for (const int32_t size : {0, -1}) {
        auto refused = AttachmentsBridge::decryptChunk(entry.dump(), size, workDir());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, -605);
    }
    auto notObject = AttachmentsBridge::decryptChunk("[]", 100, workDir());
    ASSERT_FALSE(notObject);
    EXPECT_EQ(notObject.error().code, -601);
    // A buffer smaller than the chunk: refused, not overrun.
    entry = json::parse(AttachmentsBridge::encryptSplitAttachment(plain, workDir(), 100))["chunks"][0];
    // Uses a freshly encrypted entry, as the earlier one was altered. The chunk holds 100 bytes
    // and the buffer only 50.
    auto small = AttachmentsBridge::decryptChunk(entry.dump(), 50, workDir());
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().code, -604);
    // Encryption failures stay inside the text.
    EXPECT_EQ(json::parse(AttachmentsBridge::encryptSplitAttachment(plain, workDir() + "/missing", 100)),
              json::parse(R"({"status":-603})"));
}

} // namespace
