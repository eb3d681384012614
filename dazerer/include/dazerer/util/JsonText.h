#pragma once
// Writing JSON text directly, for texts made on every message where building
// a JSON tree to dump it costs more than the text itself.
#include <string>
#include <string_view>

namespace duzi {

// Appends text as a JSON string exactly as the general JSON writer writes it
// when it does not force ASCII: UTF-8 as it is, the quote, the backslash and
// control characters escaped. False (out then partly written) when text is
// not valid UTF-8, which the caller leaves to the general writer and its
// replacement of the bad bytes.
bool appendJsonString(std::string& out, std::string_view text);

} // namespace duzi
