#pragma once
// Reads the presence note out of a PIDF document received from a watched
// number. The document is outside input: it is read with libxml2 without
// network access, DTDs or entities, with a bounded size, and anything that
// cannot be read safely yields an error instead of a note.

#include <cstddef>
#include <string>
#include <string_view>

namespace sip {

struct PresenceNote {
    // Larger documents are refused unread.
    static constexpr std::size_t kMaximumDocumentSize = 64 * 1024;
    // Notes longer than this are cut (at a character boundary).
    static constexpr std::size_t kMaximumNoteSize = 256;

    enum class Error { none, tooLarge, declaresDocumentType, malformed, notPresence };

    // The person's <note>, else the first tuple's <note>, trimmed; empty
    // when the document names none. `error` tells why nothing was read.
    static std::string read(std::string_view document, Error* error = nullptr);
    static const char* text(Error error);
};

}  // namespace sip
