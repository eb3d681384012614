#pragma once
// Writing JSON text directly, for texts made on every message or record
// where building a JSON tree to dump it costs more than the text itself.
#include <string>
#include <string_view>

namespace duzi {

// What becomes of bytes that are not valid UTF-8: each invalid sequence is
// replaced by U+FFFD, or the writing stops.
enum class BadUtf8 { Replace, Refuse };

// Appends text as a JSON string exactly as the general JSON writer writes it
// when it does not force ASCII: UTF-8 as it is, the quote, the backslash and
// control characters escaped. False only with Refuse, when text is not valid
// UTF-8 (out then partly written); such a caller leaves the text to the
// general writer.
bool appendJsonString(std::string& out, std::string_view text, BadUtf8 bad = BadUtf8::Refuse);

} // namespace duzi
