#pragma once
// The number in a "tel:" or "callto:" link opened with the program, or in a
// handle text of a start-call request. Links come from other programs and
// are read as hostile: bounded in size, read without regular expressions,
// and anything that is not a dialable number gives no number at all.
// Stateless; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::size_t kMaxCallURLLength = 2048;
inline constexpr std::size_t kMaxCallNumberLength = 64;

// With `isURL` the text must begin with "tel:" or "callto:" (any case); the
// scheme and a "//" after it go, so do a leading "queue:" and everything
// from the first ";" or "?". Percent escapes are decoded once. The number
// may hold digits, "+", "*", "#" and the separators " -./()" only; an empty
// number, a longer text than the limits or any other character gives none.
std::optional<std::string> urlCallHandle(std::string_view text, bool isURL);

// A text quoted in a log line: control characters shown as "?", cut to
// `limit` bytes with "…" appended when longer.
std::string loggableURLText(std::string_view text, std::size_t limit = 256);

}  // namespace app
