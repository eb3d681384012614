/*
 * Moves chat attachments between local files and an attachment server, as separately encrypted
 * chunks. Outgoing content is encrypted and split into a cache folder, its descriptor is handed
 * over, and the chunks are then uploaded on the global queue. Incoming descriptors are checked
 * against size limits, then a queued job fetches and decrypts the chunks in order and appends them
 * to one file. Finished content is filed under a receiver's folder without overwriting what is
 * there, reusing an identical copy. Requests block the thread that makes them, so the chunk loops
 * run off the caller's thread, with the configuration copied into each job.
 */
#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <QVLogging/Logger.h>
#include <QVLogging/LoggerProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <vector>

#include "DazErerKit/AttachmentsBridge.h"
#include "DazErerKit/JsonModel.h"
#include "DazErerKit/UUID.h"
#include "VIDodidOvar/FileLocations.h"
#include "VIDodidOvar/Sha256.h"
#include "app/Util/LocalDataExtensions.h"
#include "app/Util/VisibleFileName.h"
#include "framework/Edition/Davirazizu.h"
#include "platform/DefaultsSuite.h"
#include "platform/GlobalQueue.h"
#include "platform/HttpClient.h"

namespace app {

std::string AttatchmentsError::description() const {
    switch (kind) {
        case Case::underlying: return "underlying(" + underlying + ")";
        case Case::missingFilename: return "missingFilename";
        case Case::missingData: return "missingData";
        case Case::writeError: return "writeError";
        case Case::unknown: return "unknown";
    }
    return "unknown";
}

namespace {

qvlogging::Logger& attLog(const Attatchments::Configuration& config) {
    return config.logger ? *config.logger : *qvlogging::LoggerProvider::shared();
}

AttatchmentsError attUnderlying(std::string text) {
    return AttatchmentsError{AttatchmentsError::Case::underlying, std::move(text)};
}

// Reads a whole small file; none when it cannot be read.
std::optional<std::string> attReadFile(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so a link
    // planted under the expected name is not read. An empty file gives an empty string, which
    // differs from none.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is a retry, not a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Writes the bytes to a file that must not be a link; `exclusive`: the file
// must not exist yet.
// Writes all the bytes to an open file.
bool attWriteAll(int fd, std::string_view bytes) {
    // write may accept fewer bytes than asked, so the loop goes on from the offset reached. With
    // 100 bytes and a first write of 60, the second call passes the remaining 40. An empty input
    // succeeds without any call.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool attWriteFile(const std::filesystem::path& path, std::string_view bytes, bool exclusive) {
    // Exclusive creation fails if anything already has the name; otherwise an existing file is
    // emptied first, so no tail of longer old content survives. Mode 0600 applies only when the
    // file is created.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return false;
    const bool written = attWriteAll(fd, bytes);
    // close stands first so that it runs even after a failed write; with the operands swapped, the
    // short circuit would leak the descriptor. Its own result counts too, since some file systems
    // report a write error only there.
    return ::close(fd) == 0 && written;
}

// "scheme://authority" of a URL in lower case with the default https port
// made explicit; none for anything else than https.
std::optional<std::string> attHttpsOrigin(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return std::nullopt;
    std::string lower(url.substr(0, scheme.size()));
    // The scheme is compared without regard to case. The parameter is unsigned char because
    // tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != scheme) return std::nullopt;
    const auto rest = url.substr(scheme.size());
    // The authority ends at the first slash, question mark or hash; without one, the whole rest is
    // taken.
    std::string authority(rest.substr(0, rest.find_first_of("/?#")));
    // Text before an @ is user information and not the host, so such an authority is refused
    // instead of being compared.
    if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
    std::transform(authority.begin(), authority.end(), authority.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    // A colon inside the brackets of an IPv6 literal is not a port separator. "[::1]" has its last
    // colon at 2 and the bracket at 4, so it becomes "[::1]:443", while "[::1]:8443" stays as it
    // is. A plain "Host" ends up as "host:443".
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) authority += ":443";
    return "https://" + authority;
}

std::string attRandomUuidText() {
    dazererkit::UUID::Bytes bytes{};
    // When the kernel does not deliver all the bytes, a time-based UUID takes the place of the
    // random one, so the caller gets a name in either case.
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return dazererkit::UUID::timeBased().uuidString();
    // The high four bits of byte 6 are set to version 4 and the top two bits of byte 8 to the
    // standard variant. For example 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return dazererkit::UUID(bytes).uuidString();
}

// Sends one request and waits for its outcome.
platform::HttpOutcome attSendAndWait(const Attatchments::Configuration& config, platform::HttpRequest request) {
    if (!config.http) return platform::HttpOutcome{std::nullopt, std::nullopt, platform::Error{0, "no HTTP client"}};
    // The promise is shared with the callback because an answer may arrive after the wait below
    // has given up and this function has returned. The late outcome is then stored where nobody
    // reads it. The callback may run at most once, as a second set_value throws.
    auto promise = std::make_shared<std::promise<platform::HttpOutcome>>();
    auto future = promise->get_future();
    config.http->send(std::move(request), [promise](platform::HttpOutcome outcome) { promise->set_value(std::move(outcome)); });
    if (future.wait_for(config.requestLimit) != std::future_status::ready) {
        const std::string limit = std::to_string(config.requestLimit.count()) + " ms";
        attLog(config).error("An attachment request did not end within " + limit + ": given up");
        return platform::HttpOutcome{std::nullopt, std::nullopt, platform::Error{-2, "no answer within " + limit}};
    }
    return future.get();
}

// Puts "_1" before the last dot: "photo.jpg" gives "photo_1.jpg" and "a.tar.gz" gives
// "a.tar_1.gz". A name without a dot, or with its only dot in front as in ".profile", gets it at
// the end. Repeated calls pile up, so the next name is "photo_1_1.jpg".
std::string attInsertSuffix(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "_1";
    return name.substr(0, dot) + "_1" + name.substr(dot);
}

}  // namespace

// The server address and key stored in the settings take precedence over those of the edition;
// without a settings object the standard suite is read. The logger and the time limits are not
// touched here and keep the defaults of the type.
Attatchments::Configuration Attatchments::standardConfiguration(const std::shared_ptr<platform::DefaultsSuite>& settings,
                                                                 platform::HttpTrustOptions trust) {
    const auto suite = settings ? settings : platform::DefaultsSuite::standard();
    const auto& edition = framework::Davirazizu::config();
    Configuration config;
    config.serverAddress = suite->string("chatAttachmentServer").value_or(edition.chatAttachmentServer());
    config.apiKey = suite->string("chatAttachmentApiKey").value_or(edition.chatAttachmentApiKey());
    config.cachesFolder = vidodidovar::cachesDirectoryURL();
    config.documentsFolder = vidodidovar::documentsDirectoryURL();
    config.http = platform::HttpClient::create(std::move(trust));
    return config;
}

// Trailing slashes are stripped first, so an address with none, one or several gives the same
// result. The result ends in a slash because upload and download append the chunk name directly to
// it.
std::string Attatchments::attachmentBaseUrl(const Configuration& config) {
    std::string address = config.serverAddress;
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address + "/chat/attachment/file/";
}

// A chunk name becomes both the end of a URL and a file name in the working folder, so it has to
// be harmless in both. Slashes, percent signs, spaces and empty names are refused, and the ban on
// a leading dot also rules out "." and "..". "a1_b-2.bin" passes.
bool Attatchments::isPlainChunkName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-';
    });
}

// Keeps only what follows the last slash or backslash, so "x/y\c.txt" becomes "c.txt" and "x/"
// gives none because nothing is left. Control characters refuse the name instead of being removed.
// Spaces and non-ASCII bytes are kept, and the limit of 255 counts bytes.
std::optional<std::string> Attatchments::safeFileName(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base == "." || base == ".." || base.size() > 255) return std::nullopt;
    if (std::any_of(base.begin(), base.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return std::nullopt;
    return base;
}

// Compares scheme, host and port only; the path plays no part. If either address is not https or
// has no usable authority, the answer is false, so two unusable addresses never count as equal.
bool Attatchments::isConfiguredServer(const Configuration& config, const std::string& baseUri) {
    const auto configured = attHttpsOrigin(config.serverAddress);
    const auto given = attHttpsOrigin(baseUri);
    return configured && given && *configured == *given;
}

// Sends one file with PUT and blocks until the outcome is known; none means success. The whole
// file is held in memory as the request body, which suits chunk-sized files.
std::optional<AttatchmentsError> Attatchments::upload(const Configuration& config, const std::filesystem::path& localFile,
                                                      const std::string& remotePath,
                                                      const std::vector<std::pair<std::string, std::string>>& header) {
    attLog(config).info("Uploading " + remotePath);
    if (!platform::HttpUrl::parse(remotePath)) return attUnderlying("Wrrong Remote ULR");
    auto body = attReadFile(localFile);
    if (!body) return attUnderlying(std::string("cannot read ") + localFile.filename().string());
    platform::HttpRequest request;
    request.method = "PUT";
    request.url = remotePath;
    request.headers = header;
    request.body = std::move(*body);
    request.timeout = config.timeout;
    request.deadline = kChunkDeadline;
    request.maxResponseBytes = 65536;
    const auto outcome = attSendAndWait(config, std::move(request));
    // The status is looked at before the transport error, so a 403 is reported as such even if the
    // connection failed afterwards. A 2xx answer that comes with an error still counts as a
    // failure.
    if (outcome.response) {
        const int status = outcome.response->status;
        if (status < 200 || status > 299) return attUnderlying("Recevied HTTP Code " + std::to_string(status));
        if (outcome.error) return attUnderlying(outcome.error->message);
        return std::nullopt;
    }
    if (outcome.error) return attUnderlying(outcome.error->message);
    return attUnderlying("Unkown Error in Uploading File");
}

// Tries the remaining chunks even after one has failed and returns only the first error. The base
// address must already end in a slash, and the chunk files must lie in the working folder under
// their own names.
std::optional<AttatchmentsError> Attatchments::uploadChunks(
    const Configuration& config, const std::vector<dazererkit::ChunkDescriptorEncryptionModel>& chunks,
    const std::string& remoteBaseUri, const std::filesystem::path& workingDir) {
    // One line for the whole upload: a refusing server refuses every chunk,
    // and thirty lines would tell no more than one.
    std::optional<AttatchmentsError> first;
    std::size_t failed = 0;
    for (const auto& chunk : chunks) {
        // An entry without a file name is skipped and not counted as failed, though the total in
        // the log line includes it. A name that is present but not plain does count as a failure.
        if (!chunk.filename) continue;
        std::optional<AttatchmentsError> failure;
        if (!isPlainChunkName(*chunk.filename))
            failure = AttatchmentsError{AttatchmentsError::Case::missingFilename, {}};
        else
            failure = upload(config, workingDir / *chunk.filename, remoteBaseUri + *chunk.filename,
                             {{"X-API-KEY", config.apiKey}});
        if (!failure) continue;
        ++failed;
        if (!first) first = std::move(failure);
    }
    if (first)
        attLog(config).error("Error in uploading chunk: " + std::to_string(failed) + " of " +
                             std::to_string(chunks.size()) + " chunks failed, the first with " + first->description());
    return first;
}

// Encryption and splitting run on the calling thread, and splitCompletion is called there before
// this method returns. uploadCompletion comes later from the global queue, except when the chunk
// list is unusable: then both get the same error at once, split first.
void Attatchments::encryptSplitAndUpload(const Configuration& config, const LocalAttachmentDescriptor& attachment,
                                         SplitCompletion splitCompletion, UploadCompletion uploadCompletion) {
    const auto workingDir = config.cachesFolder / "attUpload";
    (void)vidodidovar::createFolder(workingDir);
    std::string chunkText;
    std::optional<std::string> fileName = attachment.fileName;
    if (const auto* data = std::get_if<std::vector<std::uint8_t>>(&attachment.content)) {
        chunkText = dazererkit::AttachmentsBridge::encryptSplitAttachment(*data, workingDir.string(), kChunkSize);
    } else {
        const auto& path = std::get<std::filesystem::path>(attachment.content);
        chunkText = dazererkit::AttachmentsBridge::encryptSplitAttachmentWithURL(fileURLText(path),
                                                                                 workingDir.string(), kChunkSize);
        // A name given with the attachment wins; the name of the source file is only a fallback.
        // Content passed as bytes has no such fallback.
        if (!fileName) fileName = path.filename().string();
    }
    auto chunks = dazererkit::modelFromJsonString<dazererkit::ChunkArrayModel>(chunkText);
    std::optional<AttatchmentsError> error;
    // An unreadable list and a list without chunks are both errors. Past this check the list can
    // be dereferenced without further tests.
    if (!chunks) error = attUnderlying(chunks.error().description);
    else if (!chunks->chunks || chunks->chunks->empty()) error = AttatchmentsError{AttatchmentsError::Case::missingData, {}};
    if (error) {
        attLog(config).error("Error in reading chunk list " + error->description());
        splitCompletion(*error);
        uploadCompletion(*error);
        return;
    }
    const std::string baseUrl = attachmentBaseUrl(config);
    auto descriptor = dazererkit::attachmentDescriptorFromArray(*chunks, workingDir.string(), baseUrl, std::nullopt);
    descriptor.fileName = fileName;
    // The descriptor is handed over before the upload starts: the message
    // goes out when the upload ends, and must carry it by then.
    splitCompletion(std::move(descriptor));
    // The job outlives this call, so everything it uses is captured by value, including its own
    // copy of the chunk list.
    platform::GlobalQueue::async([config, list = *chunks->chunks, baseUrl, workingDir,
                                  uploadCompletion = std::move(uploadCompletion)] {
        uploadCompletion(uploadChunks(config, list, baseUrl, workingDir));
    });
}

// Fetches one chunk, still encrypted, and returns its bytes. The name, the URL and the server are
// checked before anything is sent, in that order.
AttatchmentsResult<std::string> Attatchments::download(const Configuration& config,
                                                       const dazererkit::ChunkDescriptorEncryptionModel& chunk,
                                                       const std::string& remoteBaseUri) {
    const std::string name = chunk.filename.value_or("");
    if (!isPlainChunkName(name)) return AttatchmentsError{AttatchmentsError::Case::missingFilename, {}};
    const std::string url = remoteBaseUri + name;
    if (!platform::HttpUrl::parse(url)) return attUnderlying("Cannto decode URL for chunk Optional(\"" + name + "\")");
    // The base address comes from the descriptor and not from the configuration, so a request goes
    // out only if its origin matches the configured server.
    if (!isConfiguredServer(config, remoteBaseUri))
        return attUnderlying("Attachment URL is not on the configured attachment server");
    platform::HttpRequest request;
    request.url = url;
    request.timeout = config.timeout;
    request.deadline = kChunkDeadline;
    // The encrypted form is larger than the plain chunk, hence the allowance on top of the chunk
    // size.
    request.maxResponseBytes = kChunkSize + kChunkOverhead;
    auto outcome = attSendAndWait(config, std::move(request));
    // Here the transport error comes before the status: a body cut off midway must not pass as a
    // chunk because its header said 200.
    if (outcome.error) return attUnderlying(outcome.error->message);
    if (!outcome.response) return attUnderlying("no answer");
    const int status = outcome.response->status;
    if (status < 200 || status > 299) return attUnderlying("Recevied HTTP Code " + std::to_string(status));
    return outcome.body.value_or(std::string());
}

// Works on the declared numbers alone, without touching network or disk; none means acceptable. A
// missing chunk size is taken as kChunkSize, the largest value allowed.
std::optional<AttatchmentsError> Attatchments::checkDescriptor(const dazererkit::AttachmentDescriptorModel& descriptor) {
    const std::size_t count = descriptor.chunks ? descriptor.chunks->size() : 0;
    const auto chunkSize = descriptor.chunkSize.value_or(static_cast<std::int64_t>(kChunkSize));
    if (count == 0) return AttatchmentsError{AttatchmentsError::Case::missingData, {}};
    // The order matters: the size is known to be positive before it is cast to unsigned, and the
    // product is formed only after both factors have passed their own limits. Values exactly at a
    // limit are accepted.
    if (count > kMaxAttachmentChunks || chunkSize <= 0 || static_cast<std::uint64_t>(chunkSize) > kChunkSize ||
        count * static_cast<std::uint64_t>(chunkSize) > kMaxAttachmentBytes)
        return attUnderlying("attachment of " + std::to_string(count) + " chunks of " + std::to_string(chunkSize) +
                             " bytes is beyond the limit of " + std::to_string(kMaxAttachmentBytes) + " bytes");
    return std::nullopt;
}

// On success the completion receives the path of the assembled plain file, which then belongs to
// the receiver: nothing here deletes it. A refused descriptor is answered at once on the calling
// thread, later outcomes from the global queue.
void Attatchments::downloadAndDecrypt(const Configuration& config, const dazererkit::AttachmentDescriptorModel& descriptor,
                                      DownloadCompletion completion) {
    // What a partner's descriptor may make us fetch is bounded before any
    // request goes out.
    if (auto refused = checkDescriptor(descriptor)) {
        completion(*refused);
        return;
    }
    const auto workingDir = config.cachesFolder / "attDownload";
    (void)vidodidovar::createFolder(workingDir);
    attLog(config).info("Attachment of " + std::to_string(descriptor.chunks->size()) + " chunks: download queued");
    platform::GlobalQueue::async([config, descriptor, workingDir, completion = std::move(completion)] {
        const auto& chunks = *descriptor.chunks;
        attLog(config).info("Attachment download started");
        const std::string base = descriptor.baseUriRemote.value_or("");
        // The plain parts go to one file as they are decrypted: at most one
        // chunk is held in memory.
        const auto assembled = workingDir / (attRandomUuidText() + ".part");
        // A fresh random name with exclusive creation keeps simultaneous downloads from writing
        // into each other's assembled file.
        const int fd = ::open(assembled.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            completion(AttatchmentsError{AttatchmentsError::Case::writeError, {}});
            return;
        }
        // Common way out while the assembled file is open: closes it, deletes the partial plain
        // content, then reports. The caller must return right after it, since the descriptor is
        // gone.
        auto fail = [&](AttatchmentsError error) {
            ::close(fd);
            std::error_code ignored;
            std::filesystem::remove(assembled, ignored);
            completion(std::move(error));
        };
        std::uint64_t total = 0;
        for (const auto& chunk : chunks) {
            // The name is checked before it is joined to the working folder. Chunks are taken in
            // list order, and that order alone decides the order of bytes in the result.
            if (!chunk.filename || !isPlainChunkName(*chunk.filename)) return fail({AttatchmentsError::Case::missingFilename, {}});
            auto bytes = download(config, chunk, base);
            if (auto* error = std::get_if<AttatchmentsError>(&bytes)) return fail(*error);
            const auto chunkFile = workingDir / *chunk.filename;
            // decryptChunk is given the chunk's description and the folder, not the bytes, so the
            // encrypted chunk has to be on disk before the call.
            if (!attWriteFile(chunkFile, std::get<std::string>(bytes), false))
                return fail({AttatchmentsError::Case::writeError, {}});
            auto plain = dazererkit::AttachmentsBridge::decryptChunk(dazererkit::jsonString(chunk),
                                                                     static_cast<int32_t>(kChunkSize),
                                                                     workingDir.string());
            std::error_code ignored;
            // Removed before the result is looked at, so the encrypted chunk goes away whether
            // decryption worked or not.
            std::filesystem::remove(chunkFile, ignored);
            if (!plain) return fail(attUnderlying(plain.error().description));
            if (!attWriteAll(fd, std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size())))
                return fail({AttatchmentsError::Case::writeError, {}});
            total += plain->size();
        }
        // The shared failure path is not used here because it would close the same descriptor a
        // second time. The number could by then belong to a file opened by another thread.
        if (::close(fd) != 0) {
            std::error_code ignored;
            std::filesystem::remove(assembled, ignored);
            completion(AttatchmentsError{AttatchmentsError::Case::writeError, {}});
            return;
        }
        attLog(config).info("complete Data " + std::to_string(total));
        completion(assembled);
    });
}

namespace {

// How a local copy comes to be: made new at a free path, or found there
// already with the same content.
struct AttPlacement {
    // Must create the file or return false; it must not replace a file that appeared after the
    // existence check.
    std::function<bool(const std::filesystem::path&)> placeNew;
    // None when the existing file cannot be read.
    std::function<std::optional<bool>(const std::filesystem::path&)> sameContent;
    // Called when an identical copy is already in place, so that a source file which is no longer
    // needed can be dropped.
    std::function<void()> foundThere;
};

// Looks for a name in the receiver's folder that is free or already holds the same content. If
// "photo.jpg" exists with other content, "photo_1.jpg" is tried next, and so on for up to 1000
// names. The path returned is relative to the documents folder.
AttatchmentsResult<framework::LocalData> attStoreLocal(const Attatchments::Configuration& config,
                                                       const std::optional<std::string>& fileName,
                                                       const std::optional<DataMimeType>& mimeType,
                                                       const std::string& receiver, const AttPlacement& placement) {
    // A partner's name is kept as it reads: without the invisible characters
    // that would make it read otherwise.
    std::optional<std::string> name =
        fileName ? Attatchments::safeFileName(withoutInvisibleCharacters(*fileName)) : std::nullopt;
    // Without a usable name a random one is made, with the extension of the MIME type if there is
    // one.
    if (!name) {
        name = attRandomUuidText();
        if (mimeType && !mimeType->fileExtension().empty()) *name += "." + mimeType->fileExtension();
    }
    std::string folder;
    // Slashes are dropped so that the receiver gives a single folder level: "a/b" becomes "ab".
    // The check below then refuses what is left if it is empty, "." or "..".
    std::remove_copy(receiver.begin(), receiver.end(), std::back_inserter(folder), '/');
    if (!Attatchments::safeFileName(folder)) return attUnderlying("unusable receiver folder");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string relative = folder + "/" + *name;
        const auto full = config.documentsFolder / relative;
        if (auto made = vidodidovar::createFolderForFile(full); !made) return attUnderlying(made.error().message);
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // taken name. A failed status query also counts as taken, because only not_found means
        // free.
        const bool exists = std::filesystem::symlink_status(full, ec).type() != std::filesystem::file_type::not_found;
        if (!exists) {
            if (!placement.placeNew(full)) return attUnderlying(std::string("write failed: ") + std::strerror(errno));
            return framework::LocalData{relative, std::nullopt};
        }
        const auto same = placement.sameContent(full);
        if (!same) return attUnderlying(std::string("read failed: ") + std::strerror(errno));
        if (*same) {
            placement.foundThere();
            return framework::LocalData{relative, std::nullopt};
        }
        name = attInsertSuffix(*name);
    }
    return AttatchmentsError{AttatchmentsError::Case::writeError, {}};
}

// Whether two files hold the same bytes, read a chunk at a time; none when
// one cannot be read.
std::optional<bool> attSameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    const auto sizeA = std::filesystem::file_size(a, ec);
    if (ec) return std::nullopt;
    const auto sizeB = std::filesystem::file_size(b, ec);
    if (ec) return std::nullopt;
    // Different sizes settle the question without reading any content.
    if (sizeA != sizeB) return false;
    std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
    if (!inA || !inB) return std::nullopt;
    std::vector<char> chunkA(65536), chunkB(65536);
    // The last, short read sets the end-of-file state and ends the loop after its bytes were
    // compared. Two files of 70000 bytes take two rounds, of 65536 and 4464 bytes; two empty files
    // take one round of zero bytes and are equal.
    while (inA && inB) {
        inA.read(chunkA.data(), static_cast<std::streamsize>(chunkA.size()));
        inB.read(chunkB.data(), static_cast<std::streamsize>(chunkB.size()));
        if (inA.gcount() != inB.gcount()) return false;
        if (!std::equal(chunkA.begin(), chunkA.begin() + inA.gcount(), chunkB.begin())) return false;
    }
    return true;
}

// Moves a file to a path that must not exist, never replacing one; across
// file systems by an exclusive copy.
bool attMoveNew(const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_NOREPLACE makes check and move a single step, so a file that appears at the target in
    // the meantime makes the call fail instead of being lost.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EXDEV) return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool copied = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the regular end of the source; a negative count is a read error and makes
            // the copy incomplete.
            copied = n == 0;
            break;
        }
        if (!attWriteAll(out, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            copied = false;
            break;
        }
    }
    ::close(in);
    copied = ::close(out) == 0 && copied;
    std::error_code ignored;
    // After a complete copy the source is deleted, otherwise the partial target. That target was
    // created exclusively above, so no older file can be hit.
    std::filesystem::remove(copied ? from : to, ignored);
    return copied;
}

}  // namespace

// For content in memory. The digest is computed once and compared with that of each file met under
// a tried name. The lambdas may capture by reference because attStoreLocal uses them only before
// it returns.
AttatchmentsResult<framework::LocalData> Attatchments::storeLocal(const Configuration& config,
                                                                  const std::vector<std::uint8_t>& data,
                                                                  const std::optional<std::string>& fileName,
                                                                  const std::optional<DataMimeType>& mimeType,
                                                                  const std::string& receiver) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    const std::string digest = vidodidovar::sha256String(bytes);
    return attStoreLocal(config, fileName, mimeType, receiver,
                         {[&](const std::filesystem::path& full) { return attWriteFile(full, bytes, true); },
                          [&](const std::filesystem::path& full) -> std::optional<bool> {
                              auto existing = attReadFile(full);
                              if (!existing) return std::nullopt;
                              return vidodidovar::sha256String(std::string_view(*existing)) == digest;
                          },
                          [] {}});
}

// For content already in a file, such as the result of downloadAndDecrypt. On success the source
// is used up: moved to its new place, or deleted when an identical copy was found. On failure it
// stays where it was.
AttatchmentsResult<framework::LocalData> Attatchments::storeLocal(const Configuration& config,
                                                                  const std::filesystem::path& file,
                                                                  const std::optional<std::string>& fileName,
                                                                  const std::optional<DataMimeType>& mimeType,
                                                                  const std::string& receiver) {
    return attStoreLocal(config, fileName, mimeType, receiver,
                         {[&](const std::filesystem::path& full) { return attMoveNew(file, full); },
                          [&](const std::filesystem::path& full) { return attSameFiles(file, full); },
                          [&] {
                              std::error_code ignored;
                              std::filesystem::remove(file, ignored);
                          }});
}

}  // namespace app
