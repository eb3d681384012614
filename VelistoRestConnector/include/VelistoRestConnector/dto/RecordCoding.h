#pragma once
// JSON coding of the REST records. Every record type of this folder's
// headers works with these functions; the definitions are compiled into the
// module for exactly those types.
//
//   velisto::VoipCtiCallRequestDTO request{.ownNumber = "201", .targetNumber = "0301234567"};
//   auto body = velisto::encode(request);                // {"ownNumber":"201","targetNumber":"0301234567"}
//   auto answer = velisto::decode<velisto::VoipCtiCallResponseDTO>(bytes);
//   auto queues = velisto::decodeList<velisto::QueueLiveAndAgentStatusDTO>(bytes);
//
// Encoding writes one compact JSON object with the fields in declared order
// and leaves absent optionals out (never null). Decoding is strict: required
// members must be present, non-null and of the right JSON kind; optional ones
// may be missing or null; integers must be whole and fit 64 bits; enumeration
// texts must match a raw string exactly; unknown members are ignored; one bad
// list element fails the whole result.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VelistoRestConnector/dto/CodingResult.h"

namespace velisto {

// Fails only for a text member that is not valid UTF-8 (invalidValue).
template <class Record>
CodingResult<std::string> encode(const Record& record);

// The body must be one JSON object.
template <class Record>
CodingResult<Record> decode(std::string_view body);

// The body must be one JSON array whose every element decodes.
template <class Record>
CodingResult<std::vector<Record>> decodeList(std::string_view body);

// The record's JSON keys in declared order (its key table).
template <class Record>
std::span<const std::string_view> codingKeys() noexcept;

// The key whose text equals `text` exactly (case-sensitive), or none.
template <class Record>
std::optional<std::string_view> codingKey(std::string_view text) noexcept;

}  // namespace velisto
