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
// element of a list member fails the record that holds it. A list body is
// read entry by entry instead: an entry that does not decode is left out
// (one bad entry of a thousand must not empty a user's history).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VelistoRestConnector/dto/CodingError.h"
#include "VelistoRestConnector/dto/CodingResult.h"

namespace velisto {

// Fails only for a text member that is not valid UTF-8 (invalidValue).
template <class Record>
CodingResult<std::string> encode(const Record& record);

// The body must be one JSON object.
template <class Record>
CodingResult<Record> decode(std::string_view body);

// What a list read left out: how many of its entries did not decode, and
// the error of the first of them.
struct SkippedEntries {
    std::size_t skipped = 0;
    std::size_t total = 0;
    std::optional<CodingError> first;
};

// The body must be one JSON array. Its entries that decode, in order; an
// entry that does not is left out and counted in `skipped` (when given).
// Fails when the body is no array, or when it holds entries and none of
// them decodes (with the first entry's error).
template <class Record>
CodingResult<std::vector<Record>> decodeList(std::string_view body, SkippedEntries* skipped = nullptr);

// The record's name as its table gives it ("CallHistoryResponseDTO").
template <class Record>
std::string_view recordName() noexcept;

// The record's JSON keys in declared order (its key table).
template <class Record>
std::span<const std::string_view> codingKeys() noexcept;

// The key whose text equals `text` exactly (case-sensitive), or none.
template <class Record>
std::optional<std::string_view> codingKey(std::string_view text) noexcept;

}  // namespace velisto
