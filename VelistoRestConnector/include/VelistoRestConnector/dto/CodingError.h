#pragma once
// The one error type of record coding. A decoding failure names the kind of
// fault and the path of keys (and "Index N" list positions) that leads from
// the body's top level to the failing member, so the REST client can report
// the request as failed with a useful reason. Messages never carry the text
// of a string member: some records hold passwords.

#include <string>
#include <vector>

namespace velisto {

enum class CodingErrorKind {
    keyNotFound,    // a required member is missing
    valueNotFound,  // a required member is null
    typeMismatch,   // a member (or the body) holds another JSON kind
    dataCorrupted,  // not JSON, an unknown enumeration text, a number that is no 64-bit integer
    invalidValue,   // encoding: a value that cannot be written (text that is not UTF-8)
};

struct CodingError {
    CodingErrorKind kind = CodingErrorKind::dataCorrupted;
    std::vector<std::string> codingPath;
    std::string debugDescription;

    // "typeMismatch at phoneNumbers.Index 1.type: Expected ..."; the path part
    // is left out for a failure of the body itself.
    std::string description() const;
};

const char* toString(CodingErrorKind kind) noexcept;

}  // namespace velisto
