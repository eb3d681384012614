#pragma once
// The chat module's way into chunked attachment encryption. Every call runs
// synchronously on the caller's thread with a library object of its own, so
// calls on different threads share nothing. The texts returned are the
// library's chunk descriptor or its {"status":code} result.

#include <cstdint>
#include <string>
#include <vector>

#include "DazErerKit/KitError.h"

namespace dazererkit {

class AttachmentsBridge {
public:
    AttachmentsBridge() = delete;

    // Empty data gives an empty text and no file; otherwise the plaintext is
    // encrypted where it lies.
    static std::string encryptSplitAttachment(const std::vector<uint8_t>& data, const std::string& workingDirectory,
                                              uint64_t chunkSize);

    // Only file: URLs (file:///path or file://localhost/path, percent-encoded);
    // any other URL gives {"status":-605}.
    static std::string encryptSplitAttachmentWithURL(const std::string& url, const std::string& workingDirectory,
                                                     uint64_t chunkSize);

    // The plaintext of one chunk, at most chunkSize bytes. Errors: chunk size
    // <= 0 (-605), a library status other than 0 (that code, its text), all
    // in kAttachmentErrorDomain; an empty library result (-10004); a result
    // that is not JSON (kJsonReaderDomain).
    static KitResult<std::vector<uint8_t>> decryptChunk(const std::string& chunkEntry, int32_t chunkSize,
                                                        const std::string& workingDirectory);

    // The local path of a file: URL, or empty when the text is none.
    static std::string localPathOfFileUrl(const std::string& url);
};

} // namespace dazererkit
