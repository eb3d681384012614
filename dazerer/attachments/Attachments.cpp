/*
 * Encrypts attachments into separate chunk files and decrypts such files one at a time. The buffer
 * and file variants both wrap their input as a source of plaintext pieces and hand it to
 * encryptSplitAttachment, which gives each chunk its own keys and counter block and returns a JSON
 * descriptor with what is needed to read the chunks back. decryptChunk takes one chunk entry of
 * that form, checks the MAC over the whole file and only then decrypts into the caller's memory.
 * Results and failures alike come back as JSON with a status. The methods share one work buffer
 * for each object, so calls on the same object must not overlap.
 */
#include "dazerer/attachments/Attachments.h"

#include "ChunkMac.h"
#include "dazerer/Constants.h"
#include "dazerer/DerivationLabels.h"
#include "dazerer/Digest.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Hkdf.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/attachments/ChunkCipher.h"
#include "dazerer/util/Base64.h"
#include "dazerer/util/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

using json = nlohmann::json;

namespace duzi {
namespace {

constexpr size_t KEY_SIZE = 32;
constexpr size_t MAC_SIZE = 32;
constexpr size_t COUNTER_BLOCK_SIZE = 16;
// The last four bytes of the 16-byte block start at zero and the other twelve are random; see
// generateIvCtrData.
constexpr size_t COUNTER_SIZE = 4;
constexpr size_t CACHE_STEP = 16384;
// A chunk entry is seven short members; anything far larger is not one.
constexpr size_t MAX_ENTRY_BYTES = 64 * 1024;
constexpr size_t MAX_ENTRY_DEPTH = 4;

// unique_ptr does not call its deleter for a null pointer, so a failed fopen needs no special
// care. The result of fclose is lost here, which is why written files go through closeWritten.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openFile(const std::string& path, const char* mode)
{
    return File(std::fopen(path.c_str(), mode));
}

// Closes a written file and reports whether everything reached it.
bool closeWritten(File file)
{
    // Ownership is given up first, so the file is closed once, by the fclose below. That call
    // stands before flushed in the condition and therefore runs even if the flush failed.
    FILE* raw = file.release();
    const bool flushed = std::fflush(raw) == 0 && std::ferror(raw) == 0;
    return std::fclose(raw) == 0 && flushed;
}

std::string toBase64(const uint8_t* data, size_t length)
{
    // Sized for at most 32 input bytes: 4 * ((32 + 2) / 3) + 1 is 45, which is 44 characters and
    // the terminator. A longer field would need a larger array.
    char text[4 * ((MAC_SIZE + 2) / 3) + 1];
    b64Encode(data, length, text, sizeof(text));
    return text;
}

// Exactly fieldSize bytes from base64, else false.
bool decodeField(const std::string& text, uint8_t* field, size_t fieldSize)
{
    uint8_t decoded[64];
    // 64 bytes of room correspond to 4 * 22 = 88 characters; longer text is turned away before
    // decoding.
    if (text.size() > 4 * ((sizeof(decoded) + 2) / 3)) {
        return false;
    }
    const size_t length = b64Decode(text.data(), text.size(), decoded, sizeof(decoded));
    const bool exact = length == fieldSize;
    if (exact) {
        std::memcpy(field, decoded, fieldSize);
    }
    // The bytes may be key material, so they are wiped whether or not the length was right.
    Utilities::wipeMemory(decoded, sizeof(decoded));
    return exact;
}

// The text under key, or empty when it is missing; false when it is there but
// not a text.
bool memberText(const json& entry, const char* key, std::string& out)
{
    const auto it = entry.find(key);
    // A missing member is not an error here; it comes out as empty text, which readChunkEntry then
    // rejects together with members that are really empty.
    if (it == entry.end()) {
        out.clear();
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// A name inside the working directory that is safe to open and to quote in a
// log line: no folder part, no control characters, not longer than a file
// name may be.
bool isPlainFileName(const std::string& name)
{
    if (name.size() > 255) {
        return false;
    }
    for (const char c : name) {
        // char may be signed, and then bytes from 0x80 up would be negative and count as control
        // characters. The cast lets names with UTF-8 letters pass.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

// Holds the decoded secrets of one chunk. The destructor wipes both keys on every way out of a
// scope, early returns included, so callers need no cleanup of their own.
struct ChunkSecrets {
    uint8_t aesKey[KEY_SIZE] = {};
    uint8_t hmacKey[KEY_SIZE] = {};
    uint8_t mac[MAC_SIZE] = {};
    uint8_t counter[COUNTER_BLOCK_SIZE] = {};
    ~ChunkSecrets()
    {
        Utilities::wipeMemory(aesKey, sizeof(aesKey));
        Utilities::wipeMemory(hmacKey, sizeof(hmacKey));
    }
};

// Reads the entry's five members into secrets and the file name; false for
// anything that is not a well-formed entry.
bool readChunkEntry(const std::string& entryText, ChunkSecrets& secrets, std::string& fileName)
{
    // Size and nesting are limited while parsing, before any member is looked at, because the
    // entry text comes from outside.
    const auto parsed = parseBoundedJson(entryText, MAX_ENTRY_BYTES, MAX_ENTRY_DEPTH);
    if (!parsed || !parsed->is_object()) {
        return false;
    }
    std::string hmacKey;
    std::string aesKey;
    std::string mac;
    std::string counter;
    if (!memberText(*parsed, FILENAME, fileName) || !memberText(*parsed, HMAC_KEY, hmacKey)
        || !memberText(*parsed, AES_KEY, aesKey) || !memberText(*parsed, HMAC, mac)
        || !memberText(*parsed, IV_CTR, counter)) {
        return false;
    }
    if (fileName.empty() || hmacKey.empty() || aesKey.empty() || mac.empty() || counter.empty()
        || !isPlainFileName(fileName)) {
        return false;
    }
    // The outcome is kept instead of returned at once, so that the base64 copies of the keys are
    // wiped after a failed decoding too.
    const bool decoded = decodeField(aesKey, secrets.aesKey, KEY_SIZE)
        && decodeField(hmacKey, secrets.hmacKey, KEY_SIZE) && decodeField(mac, secrets.mac, MAC_SIZE)
        && decodeField(counter, secrets.counter, COUNTER_BLOCK_SIZE);
    Utilities::wipeString(aesKey);
    Utilities::wipeString(hmacKey);
    return decoded;
}

// Bytes read until a short piece; the MAC covers all of them.
uint64_t macOverFile(const std::string& path, ChunkMac& mac, uint8_t* buffer)
{
    File file = openFile(path, "rb");
    // A missing file leaves the MAC computed over no bytes and a total of 0. decryptChunk then
    // finds that the MAC does not match.
    if (!file) {
        return 0;
    }
    uint64_t total = 0;
    for (;;) {
        const size_t got = std::fread(buffer, 1, Attachments::PIECE_SIZE, file.get());
        mac.update(buffer, got);
        total += got;
        // A file that is an exact multiple of the piece size takes one more read, which returns 0
        // and ends the loop.
        if (got < Attachments::PIECE_SIZE) {
            return total;
        }
    }
}

} // namespace

std::unique_ptr<std::string> createStatusJson(int32_t code)
{
    json status;
    status[STATUS] = code;
    return std::make_unique<std::string>(status.dump());
}

// Rounds up: 10 bytes in chunks of 4 make 3 chunks, 8 bytes make 2. A total of 0 still makes one
// chunk. chunkSize must not be 0 when there is data, because of the division;
// encryptSplitAttachment checks that first.
uint64_t computeNumOfChunks(uint64_t total, uint64_t chunkSize)
{
    if (chunkSize >= total) {
        return 1;
    }
    return total / chunkSize + (total % chunkSize != 0 ? 1 : 0);
}

std::string generateChunkBaseFileName()
{
    std::string uuid = Utilities::generateUuidTime();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return uuid;
}

// Base name abc and chunk 2 give abc_2.dat, so all chunks of one attachment share the base name.
std::string generateChunkFullName(const std::string& baseName, uint64_t chunkNumber)
{
    return baseName + "_" + std::to_string(chunkNumber) + ".dat";
}

std::string generateChunkPath(const std::string& directory, const std::string& fileName)
{
    return directory + "/" + fileName;
}

// Fills the front of the block with random bytes and zeroes the counter at its end: 16 and 4 give
// 12 random bytes and 4 zeros. counterSize must not exceed blockSize, or the subtraction wraps. On
// false the block must not be used.
bool generateIvCtrData(uint8_t* block, size_t blockSize, size_t counterSize)
{
    const size_t randomSize = blockSize - counterSize;
    std::memset(block + randomSize, 0, counterSize);
    return GoodRandom::getRandomData(block, static_cast<uint32_t>(randomSize)) == static_cast<int>(randomSize);
}

// Stretches 32 random bytes into 64 and splits them: the first half becomes the AES key, the
// second the HMAC key, so the two uses never share a key. The intermediate copy is wiped.
void deriveChunkKeys(const uint8_t* randomBytes, uint8_t* aesKey, uint8_t* hmacKey)
{
    uint8_t derived[2 * KEY_SIZE];
    HKDF::deriveSecrets(randomBytes, KEY_SIZE, labelBytes(CHUNK_DERIVE), CHUNK_DERIVE_LENGTH, derived,
                        sizeof(derived), KEY_SIZE);
    std::memcpy(aesKey, derived, KEY_SIZE);
    std::memcpy(hmacKey, derived + KEY_SIZE, KEY_SIZE);
    Utilities::wipeMemory(derived, sizeof(derived));
}

bool generateChunkKeys(uint8_t* aesKey, size_t aesKeyLength, uint8_t* hmacKey, size_t hmacKeyLength)
{
    // Both outputs must be exactly 32 bytes. Neither is written when this check or the random
    // source fails.
    if (aesKeyLength != KEY_SIZE || hmacKeyLength != KEY_SIZE) {
        return false;
    }
    uint8_t randomBytes[KEY_SIZE];
    const bool fresh = GoodRandom::getRandomData(randomBytes, KEY_SIZE) == static_cast<int>(KEY_SIZE);
    if (fresh) {
        deriveChunkKeys(randomBytes, aesKey, hmacKey);
    }
    Utilities::wipeMemory(randomBytes, sizeof(randomBytes));
    return fresh;
}

// Lays out the plain header: offset in bytes 0 to 7, length in 8 to 15, zeros after that.
// decryptChunk reads the two numbers back from the same places, so both sides must change
// together.
void setupHeader(uint8_t* header, uint64_t offset, uint64_t length)
{
    Utilities::store64(offset, header);
    Utilities::store64(length, header + 8);
    std::memset(header + 16, 0, Attachments::HEADER_SIZE - 16);
}

int64_t getFileSize(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

// Allocated on first use and then kept, so the pointer stays valid between calls on the object.
// There is no lock around it.
uint8_t* Attachments::workBuffer()
{
    if (!workBuffer_) {
        workBuffer_ = std::make_unique<uint8_t[]>(PIECE_SIZE);  // value-initialised: zeros
    }
    return workBuffer_.get();
}

// Writes each chunk as an encrypted header followed by encrypted data, with a MAC over all the
// encrypted bytes. The source is asked for pieces in order, never for more than PIECE_SIZE, and
// must return that many bytes or null to stop. It may return the work buffer itself, which is then
// encrypted in place.
std::unique_ptr<std::string> Attachments::encryptSplitAttachment(uint64_t totalLength, const std::string& workDir,
                                                                 uint64_t chunkSize, const PlaintextSource& source)
{
    LOGGER(DEBUGGING, __func__, " -->");
    uint8_t* buffer = workBuffer();
    if (chunkSize == 0) {
        return createStatusJson(ATTACHMENT_INDATA_CORRUPT);
    }
    const std::string baseName = generateChunkBaseFileName();
    // A total length of 0 still gives one chunk, whose file holds just the header.
    const uint64_t count = computeNumOfChunks(totalLength, chunkSize);
    uint64_t remaining = totalLength;
    json chunks = json::array();

    for (uint64_t n = 0; n < count; ++n) {
        json entry;
        entry[CHUNK_NO] = n;
        ChunkSecrets secrets;
        if (!generateIvCtrData(secrets.counter, COUNTER_BLOCK_SIZE, COUNTER_SIZE)
            || !generateChunkKeys(secrets.aesKey, KEY_SIZE, secrets.hmacKey, KEY_SIZE)) {
            LOGGER(ERROR, __func__, ": random source failed, no chunk keys made");
            return createStatusJson(GENERIC_ERROR);
        }
        entry[IV_CTR] = toBase64(secrets.counter, COUNTER_BLOCK_SIZE);
        entry[AES_KEY] = toBase64(secrets.aesKey, KEY_SIZE);
        entry[HMAC_KEY] = toBase64(secrets.hmacKey, KEY_SIZE);
        const std::string fileName = generateChunkFullName(baseName, n);
        entry[FILENAME] = fileName;

        File file = openFile(generateChunkPath(workDir, fileName), "wb");
        if (!file) {
            return createStatusJson(ATTACHMENT_CHUNK_FILE);
        }
        // Only the last chunk can be shorter: 10 bytes in chunks of 4 give lengths 4, 4 and 2 at
        // offsets 0, 4 and 8. The recorded file size adds the header to this.
        uint64_t length = std::min(remaining, chunkSize);
        entry[CHUNK_FILE_SIZE] = length + HEADER_SIZE;

        uint8_t header[HEADER_SIZE];
        setupHeader(header, n * chunkSize, length);
        ChunkCipher cipher;
        const bool started = cipher.start(secrets.aesKey, secrets.counter);
        // The entry already holds its base64 copy and the cipher has been started, so the raw key
        // is no longer needed. Wiping it any earlier would break one of the two.
        Utilities::wipeMemory(secrets.aesKey, KEY_SIZE);
        ChunkMac mac(secrets.hmacKey, KEY_SIZE);
        // The header goes through the cipher first, and the data continues the same key stream.
        // decryptChunk must therefore decrypt from the start of the file.
        if (!started || !mac.ok() || !cipher.transform(header, header, HEADER_SIZE)) {
            return createStatusJson(GENERIC_ERROR);
        }
        mac.update(header, HEADER_SIZE);
        if (std::fwrite(header, 1, HEADER_SIZE, file.get()) != HEADER_SIZE) {
            return createStatusJson(ATTACHMENT_CHUNK_FILE);
        }
        while (length > 0) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, PIECE_SIZE));
            const uint8_t* plain = source(piece);
            if (plain == nullptr) {
                return createStatusJson(ATTACHMENT_CHUNK_CORRUPT);
            }
            // Cipher and MAC take turns on small steps, so the MAC reads
            // what the cipher just wrote while it is still in the first-level cache.
            for (size_t done = 0; done < piece; done += CACHE_STEP) {
                const size_t step = std::min(CACHE_STEP, piece - done);
                if (!cipher.transform(plain + done, buffer + done, step)) {
                    return createStatusJson(GENERIC_ERROR);
                }
                mac.update(buffer + done, step);
            }
            if (std::fwrite(buffer, 1, piece, file.get()) != piece) {
                return createStatusJson(ATTACHMENT_CHUNK_FILE);
            }
            length -= piece;
            remaining -= piece;
        }
        // Buffered data may fail to reach the disk only now, so the chunk enters the descriptor
        // only after a successful close.
        if (!closeWritten(std::move(file))) {
            return createStatusJson(ATTACHMENT_CHUNK_FILE);
        }
        if (!mac.finish(secrets.mac)) {
            return createStatusJson(GENERIC_ERROR);
        }
        entry[HMAC] = toBase64(secrets.mac, MAC_SIZE);
        chunks.push_back(std::move(entry));
    }

    json descriptor;
    descriptor[CHUNKS] = std::move(chunks);
    descriptor[CHUNK_SIZE] = chunkSize;
    descriptor[STATUS] = SUCCESS;
    LOGGER(DEBUGGING, __func__, " <--");
    return std::make_unique<std::string>(descriptor.dump());
}

std::unique_ptr<std::string> Attachments::encryptSplitAttachmentBuffer(const uint8_t* data, uint64_t length,
                                                                       const std::string& workDir,
                                                                       uint64_t chunkSize)
{
    if (data == nullptr) {
        return createStatusJson(ATTACHMENT_INDATA_CORRUPT);
    }
    // The source captures this position by reference, which works because it is called only while
    // encryptSplitAttachment runs. The counts add up to length, so it does not go past the end of
    // data.
    uint64_t handedOut = 0;
    return encryptSplitAttachment(length, workDir, chunkSize, [data, &handedOut](size_t count) {
        const uint8_t* next = data + handedOut;
        handedOut += count;
        return next;
    });
}

std::unique_ptr<std::string> Attachments::encryptSplitAttachmentFile(const std::string& path,
                                                                     const std::string& workDir, uint64_t chunkSize)
{
    LOGGER(DEBUGGING, __func__, " -->");
    uint8_t* buffer = workBuffer();
    const int64_t size = getFileSize(path);
    // Covers a failed stat, which gives -1, and an empty file. The buffer variant differs: it
    // accepts a length of 0 with a non-null pointer.
    if (size <= 0) {
        return createStatusJson(ATTACHMENT_INDATA_CORRUPT);
    }
    File file = openFile(path, "rb");
    if (!file) {
        // Measured but unreadable: the same "no input" as an unreadable status.
        return createStatusJson(ATTACHMENT_INDATA_CORRUPT);
    }
    FILE* raw = file.get();
    auto result = encryptSplitAttachment(static_cast<uint64_t>(size), workDir, chunkSize,
                                         [raw, buffer](size_t count) -> const uint8_t* {
                                             // The size was measured before reading. If the file
                                             // has become shorter, the short read stops the work
                                             // with a null; bytes added since then are not read.
                                             const size_t got = std::fread(buffer, 1, count, raw);
                                             if (got != count) {
                                                 LOGGER(ERROR, "Request file read length :", count,
                                                        " differs from actual length: ", got);
                                                 return nullptr;
                                             }
                                             return buffer;
                                         });
    LOGGER(DEBUGGING, __func__, " <--");
    return result;
}

// Decrypts one chunk into out, which must have room for capacity bytes. The file is read twice,
// first for the MAC and then for the data, so that nothing is decrypted from a file whose MAC does
// not match. On success the JSON gives the data length and the offset at which the chunk belongs
// in the attachment.
std::unique_ptr<std::string> Attachments::decryptChunk(const std::string& chunkEntry, const std::string& workDir,
                                                       uint8_t* out, size_t capacity)
{
    LOGGER(DEBUGGING, __func__, " -->");
    uint8_t* buffer = workBuffer();
    ChunkSecrets secrets;
    std::string fileName;
    if (!readChunkEntry(chunkEntry, secrets, fileName)) {
        return createStatusJson(ATTACHMENT_DESCRIPTOR_CORRUPT);
    }
    const std::string path = generateChunkPath(workDir, fileName);

    uint8_t computed[MAC_SIZE];
    uint64_t fileSize = 0;
    {
        ChunkMac mac(secrets.hmacKey, KEY_SIZE);
        fileSize = macOverFile(path, mac, buffer);
        // The comparison takes constant time, so its duration does not show how many leading bytes
        // agree. A MAC that cannot be finished is treated as a mismatch.
        if (!mac.finish(computed) || !constantTimeEqual(computed, secrets.mac, MAC_SIZE)) {
            LOGGER(ERROR, "HMAC check failed, attachment chunk: ", path);
            return createStatusJson(ATTACHMENT_HMAC_MISMATCH);
        }
    }

    File file = openFile(path, "rb");
    ChunkCipher cipher;
    const bool started = cipher.start(secrets.aesKey, secrets.counter);
    Utilities::wipeMemory(secrets.aesKey, KEY_SIZE);
    if (!started) {
        return createStatusJson(GENERIC_ERROR);
    }
    const size_t first = file ? std::fread(buffer, 1, PIECE_SIZE, file.get()) : 0;
    if (first < HEADER_SIZE) {
        return createStatusJson(ATTACHMENT_CHUNK_FILE);
    }
    // Header and first data are decrypted together, as the key stream runs on from one to the
    // other.
    cipher.transform(buffer, buffer, first);
    const uint64_t offset = Utilities::load64(buffer);
    const uint64_t length = Utilities::load64(buffer + 8);
    // The sender chose the header: its length must fit the caller's buffer and
    // match the file exactly before a byte is written.
    if (length > capacity || length > UINT64_MAX - HEADER_SIZE || fileSize != HEADER_SIZE + length) {
        Utilities::wipeMemory(buffer, first);
        return createStatusJson(ATTACHMENT_CHUNK_CORRUPT);
    }
    uint64_t copied = std::min<uint64_t>(first - HEADER_SIZE, length);
    if (copied > 0) {
        std::memcpy(out, buffer + HEADER_SIZE, copied);
    }
    // The buffer outlives this call and holds plaintext from the first piece. Later pieces need no
    // wipe, since they are decrypted directly into out and leave only ciphertext here.
    Utilities::wipeMemory(buffer, first);
    while (copied < length) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - copied, PIECE_SIZE));
        // Read into the work buffer, which stays in cache, and decrypt from
        // there straight into place.
        const size_t got = std::fread(buffer, 1, piece, file.get());
        // The size matched during the first pass, so a short read means that the file changed
        // since or could not be read.
        if (got < piece) {
            return createStatusJson(ATTACHMENT_CHUNK_CORRUPT);
        }
        cipher.transform(buffer, out + copied, piece);
        copied += piece;
    }

    json result;
    result[DATA_LENGTH] = length;
    result[OFFSET] = offset;
    result[STATUS] = SUCCESS;
    LOGGER(DEBUGGING, __func__, " <--");
    return std::make_unique<std::string>(result.dump());
}

} // namespace duzi
