#pragma once
// The stored JSON form of attachment descriptors, as a message keeps its
// descriptor inside its stored form. Writing puts every key, absent values
// as null. Reading a chunk needs all seven keys with values of their type;
// a descriptor needs "baseUriLocal", "chunkSize", "baseUriRemote" and
// "chunks" (read in that order, the first failure fails the whole), while
// "fileName" and "fileType" are read leniently. Failures are the decoder's
// errors (DazErerKit/DecodingError.h); no partial object is built.

#include <nlohmann/json.hpp>

#include "DazErerKit/KitError.h"
#include "DazErerKit/Models.h"

namespace framework {

nlohmann::json encodeChunkDescriptor(const dazererkit::ChunkDescriptorEncryptionModel& chunk);
dazererkit::KitResult<dazererkit::ChunkDescriptorEncryptionModel> decodeChunkDescriptor(const nlohmann::json& json);

nlohmann::json encodeAttachmentDescriptor(const dazererkit::AttachmentDescriptorModel& descriptor);
dazererkit::KitResult<dazererkit::AttachmentDescriptorModel> decodeAttachmentDescriptor(const nlohmann::json& json);

}  // namespace framework
