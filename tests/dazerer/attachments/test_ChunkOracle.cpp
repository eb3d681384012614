// Chunk files checked by an independent implementation: a python3-cryptography
// script verifies and decrypts our chunk, and writes one that we decrypt.

#include <chrono>

#include <gtest/gtest.h>

#include "AttachmentTestSupport.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestPaths.h"

using namespace attachment_test;

namespace {

// The script path is put in front of the caller's arguments, so the mode word ("verify" or
// "write") becomes the script's first argument.
testsupport::ChildProcess::Finished runOracle(std::vector<std::string> args)
{
    args.insert(args.begin(), testsupport::sourcePath(CHUNK_ORACLE_SCRIPT).string());
    testsupport::ChildProcess::Options options;
    options.program = "python3";
    options.args = std::move(args);
    options.name = "chunk_oracle";
    auto finished = testsupport::ChildProcess::run(std::move(options), std::chrono::seconds(30));
    EXPECT_TRUE(finished) << finished.error();
    return std::move(finished.value());
}

TEST(ChunkOracle, PythonVerifiesOurChunksAndWeDecryptItsChunk)
{
    auto dir = testsupport::TempDir::create("oracle").value();
    // 300001 bytes at a split size of 200000 need two chunks, and the second one is only partly
    // filled.
    const auto plain = patternBytes(300001);
    writeFile(dir.file("plain.bin"), plain);

    duzi::Attachments attachments;
    const std::string descriptor =
        *attachments.encryptSplitAttachmentBuffer(plain.data(), plain.size(), dir.path().string(), 200000);
    ASSERT_EQ(json::parse(descriptor).at("chunks").size(), 2u);
    ASSERT_TRUE(testsupport::writeTextFile(dir.file("descriptor.json"), descriptor));
    auto checked = runOracle({"verify", dir.file("descriptor.json").string(), dir.path().string(),
                              dir.file("plain.bin").string()});
    EXPECT_EQ(checked.exitStatus, 0) << checked.process->logTail();

    // In this mode the script's stdout is itself the chunk descriptor, which goes unchanged into
    // decryptChunk. A failed run therefore has to end the test here, before that text is parsed.
    auto made = runOracle({"write", dir.path().string(), dir.file("plain.bin").string(), "4096", "theirs_0.dat"});
    ASSERT_EQ(made.exitStatus, 0) << made.process->logTail();
    std::vector<uint8_t> out(plain.size());
    const json result =
        json::parse(*attachments.decryptChunk(made.process->stdoutText(), dir.path().string(), out.data(), out.size()));
    // The offset 4096 given to the script comes back in the result but does not shift the output:
    // the buffer holds just plain.size() bytes and must equal plain from its first byte.
    EXPECT_EQ(result, json::parse(R"({"length":300001,"offset":4096,"status":0})"));
    EXPECT_EQ(out, plain);
}

} // namespace
