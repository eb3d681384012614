#pragma once
// Chunked attachment encryption. An attachment (in memory or in a file) is
// split into chunks of the caller's size; each chunk becomes one file in a
// working directory: a 32-byte header (offset and length, big-endian, then 16
// zero bytes) and the plaintext, all of it AES-256 counter-mode ciphertext
// under keys of its own, authenticated by HMAC-SHA256 over the whole file.
// Encryption returns a compact JSON chunk descriptor:
//   {"chunk_size":N,"chunks":[{"aes_key","chunk_file_size","chunk_number",
//    "filename","hmac","hmac_key","iv_ctr"}...],"status":0}
// decryptChunk takes one entry of it, checks the MAC over the whole file
// before it decrypts a byte, and returns {"length":L,"offset":O,"status":0}.
// Every failure returns {"status":code} with a code of Constants.h; nothing
// is thrown. Encrypting: -605 no input (null buffer, empty or unmeasurable
// file, chunk size 0), -603 a chunk file cannot be created or fully written,
// -604 the plaintext source runs short, GENERIC_ERROR when the random source
// or the cipher fails (no key is then made from weak randomness).
//
// Threads: an object holds a 256 KiB work buffer and serves one call at a
// time; separate objects may run on separate threads.
// Files: chunk files stay in the working directory for the caller (also those
// written before a failure); decryptChunk only reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace duzi {

class Attachments {
public:
    static constexpr size_t PIECE_SIZE = 262144;
    static constexpr size_t HEADER_SIZE = 32;

    // Gives the next count bytes of the plaintext, or null when it cannot.
    // The pointer needs to stay valid only until the next call.
    using PlaintextSource = std::function<const uint8_t*(size_t count)>;

    Attachments() = default;
    Attachments(const Attachments&) = delete;
    Attachments& operator=(const Attachments&) = delete;

    // The plaintext is read where it lies. A null buffer gives -605 (an empty
    // non-null one gives one 32-byte chunk); a chunk size of 0 gives -605
    // before any file is made.
    std::unique_ptr<std::string> encryptSplitAttachmentBuffer(const uint8_t* data, uint64_t length,
                                                              const std::string& workDir, uint64_t chunkSize);

    // A file that is empty or cannot be measured gives -605; one that shrinks
    // while it is read gives -604 and an error line.
    std::unique_ptr<std::string> encryptSplitAttachmentFile(const std::string& path, const std::string& workDir,
                                                            uint64_t chunkSize);

    // Decrypts one chunk into out, which holds capacity bytes. -601: the entry
    // is not an object, lacks a member, a member is not a text of the right
    // length or the file name is not a plain name; -602: MAC mismatch (also a
    // missing file); -603: the file yields fewer than 32 bytes; -604: the
    // header's length exceeds capacity or the file is not exactly 32 + length
    // bytes (nothing written to out), or the file ends early.
    std::unique_ptr<std::string> decryptChunk(const std::string& chunkEntry, const std::string& workDir,
                                              uint8_t* out, size_t capacity);

    // The common routine behind both encrypting operations.
    std::unique_ptr<std::string> encryptSplitAttachment(uint64_t totalLength, const std::string& workDir,
                                                        uint64_t chunkSize, const PlaintextSource& source);

private:
    uint8_t* workBuffer();

    std::unique_ptr<uint8_t[]> workBuffer_;
};

// {"status":code}
std::unique_ptr<std::string> createStatusJson(int32_t code);
// 1 when chunkSize >= total (also for total 0), else total / chunkSize rounded up.
uint64_t computeNumOfChunks(uint64_t total, uint64_t chunkSize);
// 32 upper-case hex digits of a new time-based UUID.
std::string generateChunkBaseFileName();
// base + "_" + number + ".dat"
std::string generateChunkFullName(const std::string& baseName, uint64_t chunkNumber);
// directory + "/" + name, the directory unchanged.
std::string generateChunkPath(const std::string& directory, const std::string& fileName);
// size - counterSize random bytes, then counterSize zero bytes; false when the
// random source failed.
bool generateIvCtrData(uint8_t* block, size_t blockSize, size_t counterSize);
// AES and HMAC keys of one chunk: HKDF-SHA256 over 32 0xFF bytes and 32
// random bytes, zero salt, info CHUNK_DERIVE. False when the random source
// failed.
bool generateChunkKeys(uint8_t* aesKey, size_t aesKeyLength, uint8_t* hmacKey, size_t hmacKeyLength);
// The same derivation from given random bytes (32).
void deriveChunkKeys(const uint8_t* randomBytes, uint8_t* aesKey, uint8_t* hmacKey);
void setupHeader(uint8_t* header, uint64_t offset, uint64_t length);
// -1 when the file's status cannot be read.
int64_t getFileSize(const std::string& path);

} // namespace duzi
