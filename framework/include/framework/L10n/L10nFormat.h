#pragma once
// The formatter of the framework's texts. Texts are resources and are never
// handed to printf: this formatter knows "%@" (a text argument), "%ld" and
// "%lld" (a 64-bit integer argument), positional "%n$@" / "%n$ld", and "%%".
// A conversion that it does not know, whose argument is missing or of the
// other kind stays in the result as written, and the mismatch is logged
// under the key (never with the arguments).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framework {

enum class L10nArgumentKind { text, integer };

// One format argument: a text (consumed by "%@") or a 64-bit signed integer.
using L10nArgument = std::variant<std::string, std::int64_t>;

// `format` with its conversions replaced by `arguments`. `key` names the
// text in the log line of a mismatch.
std::string formatL10n(std::string_view key, std::string_view format, std::span<const L10nArgument> arguments);

// The kinds of the arguments `format` consumes, by argument position;
// nothing when a conversion is unknown or two conversions disagree on one
// argument's kind. A text without conversions (only "%%") gives an empty list.
std::optional<std::vector<L10nArgumentKind>> l10nConversionKinds(std::string_view format);

}  // namespace framework
