#pragma once
// A list body decoded as its bytes arrive: each entry becomes its record as
// soon as its last byte is in, and its text is then let go, so the answer's
// text and its records are never whole at once. The result is the one
// decodeList gives for the same bytes (RecordCoding.h): an entry that does
// not decode, or is nested too deeply, is left out and counted; a list none
// of whose entries decodes fails, and so does a body that is not JSON.
//
//   velisto::ListStreamDecoder<velisto::PhoneBookGlobalResponseDTO> decoder;
//   decoder.feed(firstPiece);
//   decoder.feed(secondPiece);
//   auto entries = decoder.finish(&skipped);

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "VelistoRestConnector/dto/CodingResult.h"
#include "VelistoRestConnector/dto/ListBodySplitter.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

namespace velisto {

template <class Record>
class ListStreamDecoder {
public:
    // The whole body's length, when known before its end: the records'
    // storage is then taken once, sized by the first entries, instead of
    // being moved into its final block at the end (that move held the
    // records' storage twice). Only the first call counts.
    void expectBytes(std::size_t bodyBytes);

    // Each record is handed to `each` as soon as it is decoded, in the
    // body's order, instead of being kept: a caller that makes something
    // smaller of each never holds the records whole beside what it makes.
    // finish then gives an empty list on success and the same failures
    // (a record handed on before a failure is the caller's to drop). Set
    // before the first bytes.
    void handEachTo(std::function<void(Record&&)> each);

    void feed(std::string_view bytes);

    // After the last bytes; once only.
    CodingResult<std::vector<Record>> finish(SkippedEntries* skipped = nullptr);

private:
    void take(std::string_view text, bool tooDeep);
    void sizeStorage();
    void handOn();

    ListBodySplitter splitter_;
    std::optional<std::size_t> bodyBytes_;
    std::size_t entryBytes_ = 0;
    // The records once their storage is sized (see expectBytes).
    std::vector<Record> sized_;
    bool storageSized_ = false;
    // The records before that, or all of them when the length is unknown,
    // and any beyond the sized storage: grown block by block, so no
    // doubling move holds them twice; moved into one exact vector at the end.
    std::deque<Record> records_;
    SkippedEntries left_;
    bool unreadable_ = false;
    std::function<void(Record&&)> each_;
    std::size_t handed_ = 0;
};

}  // namespace velisto
