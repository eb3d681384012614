#pragma once
// Small builders shared by the API-area controllers: an operation from its
// method, path and placeholders, a JSON body from a record, and the decoders
// of one record or a list of records.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

namespace velisto::controller {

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

template <class Record>
std::function<CodingResult<std::vector<Record>>(std::string_view)> listDecoder() {
    return [](std::string_view body) { return decodeList<Record>(body); };
}

inline std::string decimal(std::int64_t value) { return std::to_string(value); }

template <class Enum>
std::string raw(Enum value) {
    return std::string(rawValue(value));
}

}  // namespace velisto::controller
