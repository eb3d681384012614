#pragma once
// Writing a text as a JSON string directly, for texts made often enough
// (every message, every record, every person of a long list) that building
// a JSON document only to dump it costs more than the text itself.

#include <string>
#include <string_view>

namespace platform {

// What becomes of bytes that are not valid UTF-8: each such byte is
// replaced by U+FFFD, or the writing stops.
enum class BadUtf8 { Replace, Refuse };

// Appends text as a JSON string exactly as the general JSON writer writes it
// when it does not force ASCII: UTF-8 as it is, the quote, the backslash and
// control characters escaped (DEL is not one). False only with Refuse, when
// text is not valid UTF-8 (out then partly written); such a caller drops
// what it wrote or leaves the text to the general writer.
bool appendJsonString(std::string& out, std::string_view text, BadUtf8 bad = BadUtf8::Refuse);

}  // namespace platform
