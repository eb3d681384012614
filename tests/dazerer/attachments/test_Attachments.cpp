// Chunk files from a buffer and from a file, their descriptor, and the table
// of inputs that must be refused with a clear status and no stray byte.

#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "AttachmentTestSupport.h"
#include "dazerer/Digest.h"
#include "dazerer/Utilities.h"
#include "dazerer/attachments/ChunkCipher.h"
#include "dazerer/util/Base64.h"

using namespace attachment_test;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so each test starts with its own folder and can
// count the files in it.
class AttachmentsTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_ = testsupport::TempDir::create("attach").value();
    std::string workDir() const { return dir_.path().string(); }

    json encryptBuffer(const std::vector<uint8_t>& plain, uint64_t chunkSize)
    {
        duzi::Attachments attachments;
        static const uint8_t none = 0;  // an empty vector's data() may be null
        // The library answers a null buffer with -605 even at length 0, so empty input needs a
        // real address to count as an empty attachment.
        const uint8_t* data = plain.empty() ? &none : plain.data();
        return json::parse(*attachments.encryptSplitAttachmentBuffer(data, plain.size(), workDir(), chunkSize));
    }
    // The plaintext of one decrypted chunk header (all 32 bytes).
    std::vector<uint8_t> clearHeader(const json& entry)
    {
        uint8_t key[32];
        uint8_t counter[16];
        const std::string aes = entry.at("aes_key");
        const std::string iv = entry.at("iv_ctr");
        duzi::b64Decode(aes.data(), aes.size(), key, sizeof(key));
        duzi::b64Decode(iv.data(), iv.size(), counter, sizeof(counter));
        // The key stream starts at the first byte of the file, so the first 32 bytes can be
        // decrypted alone with the entry's initial counter. Neither the HMAC nor the payload is
        // looked at here.
        auto file = readFile(dir_.file(entry.at("filename").get<std::string>()));
        file.resize(32);
        duzi::ChunkCipher cipher;
        cipher.start(key, counter);
        cipher.transform(file.data(), file.data(), 32);
        return file;
    }
};

// One row of the round-trip table; chunks is the expected number of files, which is 1 even for a
// total of 0.
struct RoundTrip {
    size_t total;
    uint64_t chunkSize;
    size_t chunks;
};

TEST_F(AttachmentsTest, RoundTripsFromBufferAndFile)
{
    const RoundTrip cases[] = {
        {0, 1000, 1},            // one 32-byte file
        {1000, 1000, 1},         // total equals the chunk size
        {1001, 1000, 2},         // one byte more: second chunk of length 1
        {700000, 300000, 3},     // pieces above 256 KiB, last one not block-aligned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.total << " chunk " << c.chunkSize);
        // Seeding with the total gives each case different content, while both passes of one case
        // encrypt the same bytes.
        const auto plain = patternBytes(c.total, static_cast<uint32_t>(c.total));
        for (const bool fromFile : {false, true}) {
            json descriptor;
            if (fromFile) {
                if (c.total == 0) continue;  // an empty file is no input
                const auto source = dir_.file("plain.bin");
                writeFile(source, plain);
                duzi::Attachments attachments;
                descriptor = json::parse(*attachments.encryptSplitAttachmentFile(source.string(), workDir(), c.chunkSize));
            } else {
                descriptor = encryptBuffer(plain, c.chunkSize);
            }
            ASSERT_EQ(descriptor.at("status"), 0);
            EXPECT_EQ(descriptor.at("chunk_size"), c.chunkSize);
            ASSERT_EQ(descriptor.at("chunks").size(), c.chunks);
            EXPECT_EQ(decryptAll(descriptor, workDir(), c.chunkSize), plain);

            // The first 32 characters of chunk 0's name are the stem that the other chunks of the
            // attachment must share; only the number after the underscore differs.
            const std::string base = descriptor["chunks"][0]["filename"].get<std::string>().substr(0, 32);
            // Collects the three secrets of each chunk as text. A value used twice, within a chunk
            // or across chunks, would leave the set smaller than 3 * chunks.
            std::set<std::string> keys;
            for (size_t n = 0; n < c.chunks; ++n) {
                const json& entry = descriptor["chunks"][n];
                EXPECT_EQ(entry.at("chunk_number"), n);
                EXPECT_EQ(entry.at("filename"), base + "_" + std::to_string(n) + ".dat");
                // The last chunk takes what is left: for 1001 bytes in chunks of 1000, n = 1 gives
                // min(1000, 1) = 1 and so a file of 33 bytes. A total of 0 gives length 0 and a
                // file of 32 bytes.
                const uint64_t length = std::min<uint64_t>(c.chunkSize, c.total - n * c.chunkSize);
                EXPECT_EQ(entry.at("chunk_file_size"), length + 32);
                EXPECT_EQ(fs::file_size(dir_.file(entry.at("filename").get<std::string>())), length + 32);
                keys.insert(entry.at("aes_key"));
                keys.insert(entry.at("hmac_key"));
                keys.insert(entry.at("iv_ctr"));
                uint8_t counter[16];
                const std::string iv = entry.at("iv_ctr");
                ASSERT_EQ(duzi::b64Decode(iv.data(), iv.size(), counter, sizeof(counter)), 16u);
                // The last four bytes are the block counter and must start at zero; the twelve
                // before them are not checked here.
                EXPECT_EQ(duzi::Utilities::load32(counter + 12), 0u);
                const auto header = clearHeader(entry);
                // The clear header holds the chunk's offset in the attachment (8 bytes), its
                // plaintext length (8 bytes) and 16 zero bytes. For the second chunk of 1001 bytes
                // that is offset 1000, length 1.
                EXPECT_EQ(duzi::Utilities::load64(header.data()), n * c.chunkSize);
                EXPECT_EQ(duzi::Utilities::load64(header.data() + 8), length);
                EXPECT_EQ(std::vector<uint8_t>(header.begin() + 16, header.end()), std::vector<uint8_t>(16, 0));
            }
            EXPECT_EQ(keys.size(), 3 * c.chunks) << "every chunk has keys and a counter block of its own";
            for (const auto& entry : descriptor["chunks"]) fs::remove(dir_.file(entry.at("filename").get<std::string>()));
        }
    }
}

TEST_F(AttachmentsTest, DescriptorIsCompactInMemberOrder)
{
    duzi::Attachments attachments;
    const uint8_t byte = 1;
    const std::string text = *attachments.encryptSplitAttachmentBuffer(&byte, 1, workDir(), 16);
    const std::string pattern = R"({"chunk_size":16,"chunks":[{"aes_key":")";
    // rfind with position 0 can match only at the start, so this is a prefix test that also fixes
    // chunk_size ahead of chunks.
    EXPECT_EQ(text.rfind(pattern, 0), 0u) << text;
    const char* order[] = {"\"aes_key\"", "\"chunk_file_size\":33", "\"chunk_number\":0", "\"filename\"",
                           "\"hmac\"", "\"hmac_key\"", "\"iv_ctr\"", "\"status\":0}"};
    // Each search resumes at the previous hit, so a member that comes too early is not found. The
    // quotes in the names keep "hmac" from matching "hmac_key". The file size of 33 is the 32-byte
    // header plus one byte of plaintext.
    size_t at = 0;
    for (const char* key : order) {
        const size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    EXPECT_EQ(text.find(' '), std::string::npos);
}

// One chunk of 100 bytes and its entry, then each bad input with its status.
TEST_F(AttachmentsTest, BadInputsGiveTheirStatusAndNoStrayByte)
{
    const auto plain = patternBytes(100);
    const json good = encryptBuffer(plain, 100)["chunks"][0];
    const fs::path chunkFile = dir_.file(good.at("filename").get<std::string>());
    const auto chunkBytes = readFile(chunkFile);

    struct Case {
        const char* name;
        std::function<std::string()> entry;     // the entry text to decrypt
        std::function<void()> prepare;          // changes to the chunk file
        size_t capacity;
        int status;
        const char* logLine;
    };
    // Returns the good entry with one member changed. A discarded JSON value serves as the mark
    // for removing the member, since any ordinary value, even an empty string, is itself a test
    // input.
    auto with = [&](const char* key, json value) {
        json entry = good;
        if (value.is_discarded()) entry.erase(key); else entry[key] = value;
        return entry.dump();
    };
    const json drop = json(json::value_t::discarded);
    auto keep = [] {};
    // Expected statuses fall into three groups: -602 when the chunk file is absent or does not
    // match its MAC, -601 when the entry itself is unusable, and -604 when the 100 bytes of
    // plaintext do not fit the capacity. The flipped byte 40 lies behind the 32-byte header, in
    // the payload, and leaves the file size unchanged.
    const Case cases[] = {
        {"flipped byte", [&] { return good.dump(); },
         [&] { auto b = chunkBytes; b[40] ^= 1; writeFile(chunkFile, b); }, 100, -602, "HMAC check failed, attachment chunk: "},
        {"wrong hmac_key", [&] { return with("hmac_key", good.at("aes_key")); }, keep, 100, -602, "HMAC check failed"},
        {"missing file", [&] { return good.dump(); }, [&] { fs::remove(chunkFile); }, 100, -602, "HMAC check failed"},
        {"missing iv_ctr", [&] { return with("iv_ctr", drop); }, keep, 100, -601, nullptr},
        {"empty aes_key", [&] { return with("aes_key", ""); }, keep, 100, -601, nullptr},
        {"slash in name", [&] { return with("filename", "../" + good.at("filename").get<std::string>()); }, keep, 100, -601, nullptr},
        {"line break in name", [&] { return with("filename", "x\nHMAC check failed"); }, keep, 100, -601, nullptr},
        {"overlong name", [&] { return with("filename", std::string(300, 'a')); }, keep, 100, -601, nullptr},
        {"not an object", [&] { return std::string("[1,2]"); }, keep, 100, -601, nullptr},
        {"not JSON", [&] { return std::string("{\"aes_key\":"); }, keep, 100, -601, nullptr},
        {"number member", [&] { return with("hmac", 5); }, keep, 100, -601, nullptr},
        {"short base64", [&] { return with("aes_key", "AAAA"); }, keep, 100, -601, nullptr},
        {"short counter block", [&] { return with("iv_ctr", good.at("aes_key")); }, keep, 100, -601, nullptr},
        {"length above capacity", [&] { return good.dump(); }, keep, 99, -604, nullptr},
        {"empty buffer", [&] { return good.dump(); }, keep, 0, -604, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one chunk file, and some damage or delete it, so it is restored before
        // each prepare step.
        writeFile(chunkFile, chunkBytes);
        c.prepare();
        // A new collector for each case, so a line logged by an earlier case cannot satisfy this
        // one.
        LogLines log;
        // Exactly capacity bytes on the heap: AddressSanitizer sees any write
        // beyond them; the guard bytes catch it without the sanitizer.
        auto storage = std::make_unique<uint8_t[]>(c.capacity + 16);
        std::memset(storage.get(), 0xEE, c.capacity + 16);
        // For capacity 0 one byte is still allocated, so the call gets a real pointer and the
        // refusal comes from the size alone.
        auto exact = std::make_unique<uint8_t[]>(c.capacity == 0 ? 1 : c.capacity);
        duzi::Attachments attachments;
        const std::string entryText = c.entry();
        EXPECT_EQ(statusOf(*attachments.decryptChunk(entryText, workDir(), storage.get(), c.capacity)), c.status);
        EXPECT_EQ(statusOf(*attachments.decryptChunk(entryText, workDir(), exact.get(), c.capacity)), c.status);
        // The check covers the capacity as well as the 16 guard bytes: a refused chunk must leave
        // no partial plaintext in the caller's buffer.
        for (size_t i = 0; i < c.capacity + 16; ++i) {
            ASSERT_EQ(storage[i], 0xEE) << "byte " << i << " written";
        }
        // A null logLine means that the case makes no statement about the log.
        if (c.logLine != nullptr) {
            EXPECT_TRUE(log.contains(std::string(c.logLine))) << c.logLine;
            EXPECT_TRUE(log.contains(chunkFile.string()));
        }
    }
}

TEST_F(AttachmentsTest, FileOfWrongSizeGives604WithNothingWritten)
{
    const auto plain = patternBytes(100);
    const json entry = encryptBuffer(plain, 100)["chunks"][0];
    const fs::path chunkFile = dir_.file(entry.at("filename").get<std::string>());
    const auto bytes = readFile(chunkFile);
    // The good file has 132 bytes (32 + 100), so the sizes are 131, 133 and 20; the last is too
    // short even for the header.
    const std::vector<size_t> sizes = {bytes.size() - 1, bytes.size() + 1, 20};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        auto changed = bytes;
        changed.resize(size, 0);
        writeFile(chunkFile, changed);
        // A sender that owns the keys makes a matching MAC for any file.
        json forged = entry;
        uint8_t macKey[32];
        const std::string keyText = entry.at("hmac_key");
        duzi::b64Decode(keyText.data(), keyText.size(), macKey, sizeof(macKey));
        uint8_t mac[32];
        // The MAC covers the whole changed file, header included. Without a matching one the call
        // would stop at -602 and never reach the size checks.
        duzi::hmacSha256(macKey, 32, changed.data(), changed.size(), mac);
        char text[64];
        duzi::b64Encode(mac, 32, text, sizeof(text));
        forged["hmac"] = text;
        // 200 bytes are more than any of these files holds, so a lack of room cannot be the cause
        // of the -604.
        std::vector<uint8_t> out(200, 0xEE);
        duzi::Attachments attachments;
        // 20 bytes cannot hold the 32-byte header and give -603; 131 and 133 bytes can, but
        // contradict the length stored in it and give -604.
        const int expected = size < 32 ? -603 : -604;
        EXPECT_EQ(statusOf(*attachments.decryptChunk(forged.dump(), workDir(), out.data(), out.size())), expected);
        EXPECT_EQ(out, std::vector<uint8_t>(200, 0xEE));
    }
}

TEST_F(AttachmentsTest, EncryptionFailuresGiveTheirStatus)
{
    const auto plain = patternBytes(1000);
    duzi::Attachments attachments;
    // Chunk size 0 and a null buffer: no input, no file.
    EXPECT_EQ(statusOf(*attachments.encryptSplitAttachmentBuffer(plain.data(), plain.size(), workDir(), 0)), -605);
    EXPECT_EQ(statusOf(*attachments.encryptSplitAttachmentBuffer(nullptr, 0, workDir(), 100)), -605);
    // Missing or empty plaintext file.
    EXPECT_EQ(statusOf(*attachments.encryptSplitAttachmentFile(dir_.file("absent").string(), workDir(), 100)), -605);
    writeFile(dir_.file("empty"), {});
    EXPECT_EQ(statusOf(*attachments.encryptSplitAttachmentFile(dir_.file("empty").string(), workDir(), 100)), -605);
    // Removed so that the count below sees only files the library might have left.
    fs::remove(dir_.file("empty"));
    EXPECT_EQ(fileCount(dir_.path()), 0u);
    // Missing folder: -603 on chunk 0, no file anywhere.
    EXPECT_EQ(statusOf(*attachments.encryptSplitAttachmentBuffer(plain.data(), plain.size(),
                                                                (dir_.path() / "nowhere").string(), 100)), -603);
    // The target folder must exist beforehand; encryption does not create it.
    EXPECT_FALSE(fs::exists(dir_.path() / "nowhere"));
    EXPECT_EQ(fileCount(dir_.path()), 0u);
}

TEST_F(AttachmentsTest, FileShrinkingWhileReadGives604WithItsLine)
{
    const auto source = dir_.file("plain.bin");
    writeFile(source, patternBytes(600000));
    LogLines log;
    // The common routine starts after the file was measured: cut it then.
    log.onLine("encryptSplitAttachment -->", [&] { fs::resize_file(source, 100000); });
    duzi::Attachments attachments;
    // The chunk size exceeds the 600000 bytes measured at first, so the whole file would be one
    // chunk. The first read asks for 262144 bytes and gets the 100000 that remain after the cut.
    EXPECT_EQ(statusOf(*attachments.encryptSplitAttachmentFile(source.string(), workDir(), 1000000)), -604);
    EXPECT_TRUE(log.contains("Request file read length :262144 differs from actual length: 100000"));
}

TEST_F(AttachmentsTest, WriteErrorAfterOpeningGives603)
{
    const auto plain = patternBytes(400000);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the library can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, since an unprivileged process could not raise a hard limit
    // again. At 100000 bytes the chunk file can still be created, but its 400032 bytes cannot be
    // written.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    duzi::Attachments attachments;
    const std::string result = *attachments.encryptSplitAttachmentBuffer(plain.data(), plain.size(), workDir(), 1000000);
    // Limit and signal handling belong to the whole process, so both are restored before the
    // result is checked and before later tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(statusOf(result), -603);
}

TEST_F(AttachmentsTest, EmptyChunkDecryptsToLengthZero)
{
    const uint8_t none = 0;
    duzi::Attachments attachments;
    const json descriptor = json::parse(*attachments.encryptSplitAttachmentBuffer(&none, 0, workDir(), 64));
    const json& entry = descriptor["chunks"][0];
    EXPECT_EQ(entry.at("chunk_file_size"), 32);
    uint8_t out[1] = {0xEE};
    // Capacity 0 is enough here because the chunk holds no plaintext; the same capacity gives -604
    // for a chunk of 100 bytes.
    const json result = json::parse(*attachments.decryptChunk(entry.dump(), workDir(), out, 0));
    // Comparing whole objects also rules out extra members in the result.
    EXPECT_EQ(result, json::parse(R"({"length":0,"offset":0,"status":0})"));
    EXPECT_EQ(out[0], 0xEE);
}

} // namespace
