/*
 * Converts attachment descriptors and their chunks to and from JSON. Encoding reports no errors: a
 * missing value becomes an explicit null, so the keys are the same for full and sparse
 * descriptors. Decoding is stricter: it stops at the first bad required member and returns that
 * error, and only fileName and fileType may be absent. The attachment functions hand list elements
 * to the chunk functions, so a key renamed in an encoder must be renamed in its decoder too.
 */
#include "framework/DazErer/AttachmentDescriptorCoding.h"

#include "DazErerKit/DecodingError.h"

namespace framework {

namespace {

template <class T>
nlohmann::json valueOrNull(const std::optional<T>& value)
{
    // Parentheses matter here, because json{x} with braces can wrap the value in a one-element
    // array. Both branches are json, so the conditional has a single type.
    return value ? nlohmann::json(*value) : nlohmann::json();
}

}  // namespace

nlohmann::json encodeChunkDescriptor(const dazererkit::ChunkDescriptorEncryptionModel& chunk)
{
    return nlohmann::json{{"aes_key", valueOrNull(chunk.aesKey)},   {"chunk_file_size", valueOrNull(chunk.chunkFileSize)},
                          {"chunk_number", valueOrNull(chunk.chunkNumber)}, {"filename", valueOrNull(chunk.filename)},
                          {"hmac", valueOrNull(chunk.hmac)},        {"hmac_key", valueOrNull(chunk.hmacKey)},
                          {"iv_ctr", valueOrNull(chunk.ivCtr)}};
}

dazererkit::KitResult<dazererkit::ChunkDescriptorEncryptionModel> decodeChunkDescriptor(const nlohmann::json& json)
{
    using dazererkit::requiredMember;
    if (!json.is_object()) return dazererkit::decodingError(dazererkit::DecodingErrorCode::typeMismatch, "");
    auto aesKey = requiredMember<std::string>(json, "aes_key");
    if (!aesKey) return aesKey.error();
    auto chunkFileSize = requiredMember<int64_t>(json, "chunk_file_size");
    if (!chunkFileSize) return chunkFileSize.error();
    auto chunkNumber = requiredMember<int64_t>(json, "chunk_number");
    if (!chunkNumber) return chunkNumber.error();
    auto filename = requiredMember<std::string>(json, "filename");
    if (!filename) return filename.error();
    auto hmac = requiredMember<std::string>(json, "hmac");
    if (!hmac) return hmac.error();
    auto hmacKey = requiredMember<std::string>(json, "hmac_key");
    if (!hmacKey) return hmacKey.error();
    auto ivCtr = requiredMember<std::string>(json, "iv_ctr");
    if (!ivCtr) return ivCtr.error();
    // Filled by position, so the order must follow the model's members. Five of the seven values
    // are strings, and swapping two of those would still compile.
    return dazererkit::ChunkDescriptorEncryptionModel{*aesKey, *chunkFileSize, *chunkNumber, *filename,
                                                      *hmac,   *hmacKey,       *ivCtr};
}

nlohmann::json encodeAttachmentDescriptor(const dazererkit::AttachmentDescriptorModel& descriptor)
{
    nlohmann::json chunks;  // null when the descriptor has no chunk list
    // An absent list stays null while an empty one becomes [], which keeps the two apart in the
    // output.
    if (descriptor.chunks) {
        chunks = nlohmann::json::array();
        for (const auto& chunk : *descriptor.chunks) chunks.push_back(encodeChunkDescriptor(chunk));
    }
    return nlohmann::json{{"baseUriLocal", valueOrNull(descriptor.baseUriLocal)},
                          {"chunkSize", valueOrNull(descriptor.chunkSize)},
                          {"baseUriRemote", valueOrNull(descriptor.baseUriRemote)},
                          {"chunks", std::move(chunks)},
                          {"fileName", valueOrNull(descriptor.fileName)},
                          {"fileType", valueOrNull(descriptor.fileType)}};
}

dazererkit::KitResult<dazererkit::AttachmentDescriptorModel> decodeAttachmentDescriptor(const nlohmann::json& json)
{
    using dazererkit::DecodingErrorCode;
    using dazererkit::decodingError;
    using dazererkit::requiredMember;
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    dazererkit::AttachmentDescriptorModel descriptor;
    auto baseUriLocal = requiredMember<std::string>(json, "baseUriLocal");
    if (!baseUriLocal) return baseUriLocal.error();
    auto chunkSize = requiredMember<int64_t>(json, "chunkSize");
    if (!chunkSize) return chunkSize.error();
    auto baseUriRemote = requiredMember<std::string>(json, "baseUriRemote");
    if (!baseUriRemote) return baseUriRemote.error();
    const auto chunksIt = json.find("chunks");
    // Missing key, null and wrong type get separate codes. A descriptor encoded without a chunk
    // list carries null here and comes back as valueNotFound, whereas [] passes and gives an empty
    // list.
    if (chunksIt == json.end()) return decodingError(DecodingErrorCode::keyNotFound, "chunks");
    if (chunksIt->is_null()) return decodingError(DecodingErrorCode::valueNotFound, "chunks");
    if (!chunksIt->is_array()) return decodingError(DecodingErrorCode::typeMismatch, "chunks");
    std::vector<dazererkit::ChunkDescriptorEncryptionModel> chunks;
    for (const auto& element : *chunksIt) {
        auto chunk = decodeChunkDescriptor(element);
        // One bad chunk rejects the whole attachment, so a caller does not get a partial list that
        // looks complete.
        if (!chunk) return chunk.error();
        chunks.push_back(std::move(*chunk));
    }
    descriptor.baseUriLocal = std::move(*baseUriLocal);
    descriptor.chunkSize = *chunkSize;
    descriptor.baseUriRemote = std::move(*baseUriRemote);
    descriptor.chunks = std::move(chunks);
    // lenientMember gives an optional rather than a result, so these two can end up empty but
    // cannot fail the decode.
    descriptor.fileName = dazererkit::lenientMember<std::string>(json, "fileName");
    descriptor.fileType = dazererkit::lenientMember<std::string>(json, "fileType");
    return descriptor;
}

}  // namespace framework
