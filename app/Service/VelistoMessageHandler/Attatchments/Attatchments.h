#pragma once
// Chat attachments travel beside the chat message: the sender has the
// messaging library encrypt the content into chunk files of at most 1 MiB,
// PUTs each chunk to the attachment server (header "X-API-KEY") and sends
// only the descriptor; the receiver GETs each chunk from the descriptor's
// base URL, has the library check and decrypt it, and joins the parts.
//
// Attatchments holds no state: every operation takes the Configuration it
// runs with. Completions run on whatever thread the work finished on
// (a global-queue task or the caller's); callers move on themselves.
//
// What a peer's descriptor may make us do is bounded: at most
// kMaxAttachmentChunks chunks of at most the chunk size, kMaxAttachmentBytes
// in all (the largest attachment the program sends), else nothing is
// fetched; chunks are fetched only over https from the configured attachment
// server, chunk names must be plain file names, an answer must be 2xx and at
// most the chunk size plus 32 bytes, one chunk is held in memory at a time,
// and files are created without following links. The API key is never
// written to the log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DazErerKit/Models.h"
#include "app/Models/DataMimeType.h"
#include "framework/UserDefaults/LocalData.h"
#include "platform/HttpClient.h"

namespace platform {
class DefaultsSuite;
}

namespace qvlogging {
class Logger;
}

namespace app {

struct AttatchmentsError {
    enum class Case { underlying, missingFilename, missingData, writeError, unknown };
    Case kind = Case::unknown;
    std::string underlying;  // only for underlying
    std::string description() const;
};

template <class T>
using AttatchmentsResult = std::variant<T, AttatchmentsError>;

// An outgoing attachment before upload: bytes in memory or a local file.
struct LocalAttachmentDescriptor {
    std::variant<std::vector<std::uint8_t>, std::filesystem::path> content;
    std::optional<std::string> fileName;
};

class Attatchments {
public:
    Attatchments() = delete;

    static constexpr std::uint64_t kChunkSize = 1048576;
    // A downloaded chunk may exceed the plain chunk size by this much.
    static constexpr std::uint64_t kChunkOverhead = 32;
    // One chunk's upload or download ends within this, however slowly it
    // moves (the configured time-out is its idle limit).
    static constexpr std::chrono::minutes kChunkDeadline{5};
    // The largest attachment sent or fetched.
    static constexpr std::uint64_t kMaxAttachmentBytes = 100 * kChunkSize;
    static constexpr std::uint64_t kMaxAttachmentChunks = kMaxAttachmentBytes / kChunkSize;

    struct Configuration {
        // The attachment server, e.g. "https://files.example.net" (no path).
        std::string serverAddress;
        // 32 ASCII letters and digits; sent as "X-API-KEY", never logged.
        std::string apiKey;
        std::filesystem::path cachesFolder;     // holds "attUpload" and "attDownload"
        std::filesystem::path documentsFolder;  // holds the local copies
        std::shared_ptr<platform::HttpClient> http;
        std::shared_ptr<qvlogging::Logger> logger;  // none: the process logger
        std::chrono::milliseconds timeout{60000};  // idle: no byte moves for this long
        // The longest a request may take as a whole: a transfer that still
        // moves, but too slowly to end, is given up then (reported as an
        // error; its connection ends in the background).
        std::chrono::milliseconds requestLimit{std::chrono::minutes(5)};
    };

    // The program's configuration: the edition's server and key, each
    // replaced by the setting "chatAttachmentServer" / "chatAttachmentApiKey"
    // of `settings` when present (none: the standard suite); the user's
    // caches and documents folders; a client of its own that trusts what
    // `trust` names (by default the system's trust store).
    static Configuration standardConfiguration(const std::shared_ptr<platform::DefaultsSuite>& settings = nullptr,
                                               platform::HttpTrustOptions trust = {});

    // serverAddress + "/chat/attachment/file/".
    static std::string attachmentBaseUrl(const Configuration& config);

    using SplitCompletion = std::function<void(AttatchmentsResult<dazererkit::AttachmentDescriptorModel>)>;
    // None on success, else the first failed chunk's error.
    using UploadCompletion = std::function<void(std::optional<AttatchmentsError>)>;
    // The assembled plain file, in the caches folder's "attDownload".
    using DownloadCompletion = std::function<void(AttatchmentsResult<std::filesystem::path>)>;

    // Encrypts and splits at once (the split completion runs, and ends,
    // before the upload starts), then uploads the chunks in a global-queue task.
    static void encryptSplitAndUpload(const Configuration& config, const LocalAttachmentDescriptor& attachment,
                                      SplitCompletion splitCompletion, UploadCompletion uploadCompletion);

    // Uploads every chunk in list order, one at a time; tries all and
    // reports the first failure, logged in one line for all. Blocks its caller.
    static std::optional<AttatchmentsError> uploadChunks(
        const Configuration& config, const std::vector<dazererkit::ChunkDescriptorEncryptionModel>& chunks,
        const std::string& remoteBaseUri, const std::filesystem::path& workingDir);

    // One PUT of a local file; none on success. Blocks its caller.
    static std::optional<AttatchmentsError> upload(const Configuration& config, const std::filesystem::path& localFile,
                                                   const std::string& remotePath,
                                                   const std::vector<std::pair<std::string, std::string>>& header);

    // The bytes of one chunk from the server. Blocks its caller.
    static AttatchmentsResult<std::string> download(const Configuration& config,
                                                    const dazererkit::ChunkDescriptorEncryptionModel& chunk,
                                                    const std::string& remoteBaseUri);

    // None when the descriptor is within the bounds above, else why not.
    static std::optional<AttatchmentsError> checkDescriptor(const dazererkit::AttachmentDescriptorModel& descriptor);

    // Checks the descriptor (a refusal completes at once, nothing fetched),
    // then fetches, checks and decrypts every chunk in a global-queue task,
    // writing the plain parts to one file.
    static void downloadAndDecrypt(const Configuration& config, const dazererkit::AttachmentDescriptorModel& descriptor,
                                   DownloadCompletion completion);

    // Keeps the bytes under documents/<receiver without "/">/<name>: the
    // same bytes under a name already there are not written again, other
    // bytes get "_1" before the extension. Names from peers are reduced to
    // their base name; an unusable one becomes a UUID name.
    static AttatchmentsResult<framework::LocalData> storeLocal(const Configuration& config,
                                                               const std::vector<std::uint8_t>& data,
                                                               const std::optional<std::string>& fileName,
                                                               const std::optional<DataMimeType>& mimeType,
                                                               const std::string& receiver);
    // The same for a file's content; the file is moved there (or removed
    // when the same content is there already).
    static AttatchmentsResult<framework::LocalData> storeLocal(const Configuration& config,
                                                               const std::filesystem::path& file,
                                                               const std::optional<std::string>& fileName,
                                                               const std::optional<DataMimeType>& mimeType,
                                                               const std::string& receiver);

    // A chunk file name in the library's form: [A-Za-z0-9._-], not starting
    // with ".", at most 255 characters.
    static bool isPlainChunkName(const std::string& name);
    // The base name of a received file name, or none when nothing usable is left.
    static std::optional<std::string> safeFileName(const std::string& name);
    // True when `baseUri` is https on the configured server (scheme, host, port).
    static bool isConfiguredServer(const Configuration& config, const std::string& baseUri);
};

}  // namespace app
