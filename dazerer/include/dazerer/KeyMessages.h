#pragma once
// Checked entry points for the ratchet's wire messages. The generated classes
// themselves are in <dazerer/proto/RatchetData.pb.h> and
// <dazerer/proto/OmemoHeader.pb.h> (duzi::RatchetData, duzi::OmemoHeader).

#include <cstddef>
#include <cstdint>
#include <string>

namespace duzi {

class OmemoHeader;

// Parses the serialized header. SUCCESS, or CORRUPT_DATA for bytes that are
// not a valid encoding (or a null pointer with a non-zero length), in which
// case *header is cleared.
int32_t parseOmemoHeader(const uint8_t* data, size_t length, OmemoHeader* header);

// Serializes the header into *out. SUCCESS, or GENERIC_ERROR.
int32_t serializeOmemoHeader(const OmemoHeader& header, std::string* out);

} // namespace duzi
