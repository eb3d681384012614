/*
 * Turns a coding error into readable text made of its kind, the path to the failing value and the
 * detail message.
 */
#include "VelistoRestConnector/dto/CodingError.h"

namespace velisto {

// The returned pointers refer to string literals, so they stay valid for good and must not be
// freed.
const char* toString(CodingErrorKind kind) noexcept {
    switch (kind) {
    case CodingErrorKind::keyNotFound:
        return "keyNotFound";
    case CodingErrorKind::valueNotFound:
        return "valueNotFound";
    case CodingErrorKind::typeMismatch:
        return "typeMismatch";
    case CodingErrorKind::dataCorrupted:
        return "dataCorrupted";
    case CodingErrorKind::invalidValue:
        return "invalidValue";
    }
    // Reached only by a value that matches no case above, such as one cast from an integer.
    return "unknown";
}

// The path is joined with dots and left out when empty. A typeMismatch with path {"a", "b"} and
// detail "x" gives "typeMismatch at a.b: x"; without a path it gives "typeMismatch: x".
std::string CodingError::description() const {
    std::string text = toString(kind);
    if (!codingPath.empty()) {
        text += " at ";
        for (std::size_t i = 0; i < codingPath.size(); ++i) {
            if (i > 0) text += '.';
            text += codingPath[i];
        }
    }
    text += ": ";
    text += debugDescription;
    return text;
}

}  // namespace velisto
