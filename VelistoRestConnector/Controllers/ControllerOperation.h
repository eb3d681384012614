#pragma once
// Small builders shared by the API-area controllers: an operation from its
// method, path and placeholders, a JSON body from a record, and the decoders
// of one record or a list of records.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/ListStreamDecoder.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

namespace velisto::controller {

// Writes the line at error level through the REST logger.
void logSkipped(const std::string& line);

inline RestOperation operation(BaseRequest::Method method, std::string pathTemplate,
                               std::map<std::string, std::string> pathValues = {}, QueryItems query = {}) {
    RestOperation result;
    result.method = method;
    result.pathTemplate = std::move(pathTemplate);
    result.pathValues = std::move(pathValues);
    result.query = std::move(query);
    return result;
}

// The record as the operation's JSON body; an encoding failure becomes the
// operation's early failure, so nothing is sent.
template <class Record>
RestOperation withBody(RestOperation op, const Record& record) {
    auto encoded = encode(record);
    if (encoded.ok()) {
        op.jsonBody = Result<std::string, BaseRestControllerError>(std::move(encoded).value());
    } else {
        op.jsonBody = Result<std::string, BaseRestControllerError>(BaseRestControllerError::underlying(
            {UnderlyingError::Domain::coding, 0, encoded.error().description()}));
    }
    return op;
}

template <class Record>
std::function<CodingResult<Record>(std::string_view)> recordDecoder() {
    return [](std::string_view body) { return decode<Record>(body); };
}

// The path of keys and positions that led to the first bad entry, and the
// kind of fault: never the entry's content.
std::string describeSkipped(std::string_view record, const SkippedEntries& skipped);

// Every list the PBX answers is read here, as its bytes arrive: entries
// that do not decode are left out with one log line per answer, so one bad
// entry costs that entry and not the user's whole list; a list none of whose
// entries decodes fails.
template <class Record>
class ListAnswerDecoder final : public StreamedBodyDecoder<std::vector<Record>> {
public:
    void expectBytes(std::size_t bytes) override { m_decoder.expectBytes(bytes); }
    void feed(std::string_view bytes) override { m_decoder.feed(bytes); }

    CodingResult<std::vector<Record>> finish() override {
        SkippedEntries skipped;
        auto decoded = m_decoder.finish(&skipped);
        if (skipped.skipped > 0) logSkipped(describeSkipped(recordName<Record>(), skipped));
        return decoded;
    }

private:
    ListStreamDecoder<Record> m_decoder;
};

template <class Record>
std::unique_ptr<StreamedBodyDecoder<std::vector<Record>>> listDecoder() {
    return std::make_unique<ListAnswerDecoder<Record>>();
}

// The same with each entry handed to `each` as soon as it is in; the
// answer is then how many were handed on.
template <class Record>
class ListEachDecoder final : public StreamedBodyDecoder<std::size_t> {
public:
    explicit ListEachDecoder(std::function<void(Record&&)> each) {
        m_decoder.handEachTo([this, each = std::move(each)](Record&& record) {
            ++m_handed;
            each(std::move(record));
        });
    }
    void expectBytes(std::size_t bytes) override { m_decoder.expectBytes(bytes); }
    void feed(std::string_view bytes) override { m_decoder.feed(bytes); }

    CodingResult<std::size_t> finish() override {
        SkippedEntries skipped;
        auto decoded = m_decoder.finish(&skipped);
        if (skipped.skipped > 0) logSkipped(describeSkipped(recordName<Record>(), skipped));
        if (!decoded) return decoded.error();
        return m_handed;
    }

private:
    ListStreamDecoder<Record> m_decoder;
    std::size_t m_handed = 0;
};

template <class Record>
std::unique_ptr<StreamedBodyDecoder<std::size_t>> listEachDecoder(std::function<void(Record&&)> each) {
    return std::make_unique<ListEachDecoder<Record>>(std::move(each));
}

inline std::string decimal(std::int64_t value) { return std::to_string(value); }

template <class Enum>
std::string raw(Enum value) {
    return std::string(rawValue(value));
}

}  // namespace velisto::controller
