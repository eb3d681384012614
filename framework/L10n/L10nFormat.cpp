#include "framework/L10n/L10nFormat.h"

#include "../UserDefaults/FrameworkLog.h"

namespace framework {

namespace {

// One "%..." conversion at the start of a text, as far as this formatter
// knows it.
struct Conversion {
    size_t length = 0;                     // characters the conversion takes
    bool percent = false;                  // "%%"
    std::optional<size_t> position;        // "%n$", zero-based
    std::optional<L10nArgumentKind> kind;  // nothing: not a known conversion
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the conversion starting at `at` (the '%').
Conversion readConversion(std::string_view text, size_t at) {
    Conversion conversion;
    size_t i = at + 1;
    if (i < text.size() && text[i] == '%') {
        conversion.percent = true;
        conversion.length = 2;
        return conversion;
    }
    size_t digits = i;
    while (digits < text.size() && isDigit(text[digits]) && digits - i < 4) ++digits;
    if (digits > i && digits < text.size() && text[digits] == '$') {
        const size_t number = std::stoul(std::string(text.substr(i, digits - i)));
        if (number >= 1) conversion.position = number - 1;
        i = digits + 1;
        if (number == 0) {
            conversion.length = i - at;
            return conversion;
        }
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("@")) {
        conversion.kind = L10nArgumentKind::text;
        i += 1;
    } else if (rest.starts_with("lld")) {
        conversion.kind = L10nArgumentKind::integer;
        i += 3;
    } else if (rest.starts_with("ld")) {
        conversion.kind = L10nArgumentKind::integer;
        i += 2;
    }
    conversion.length = conversion.kind ? i - at : 1;
    return conversion;
}

L10nArgumentKind kindOf(const L10nArgument& argument) {
    return std::holds_alternative<std::string>(argument) ? L10nArgumentKind::text : L10nArgumentKind::integer;
}

}  // namespace

std::string formatL10n(std::string_view key, std::string_view format, std::span<const L10nArgument> arguments) {
    std::string out;
    out.reserve(format.size() + 16);
    size_t next = 0;
    bool mismatch = false;
    for (size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            out.push_back(format[at++]);
            continue;
        }
        const Conversion conversion = readConversion(format, at);
        const std::string_view written = format.substr(at, conversion.length);
        at += conversion.length;
        if (conversion.percent) {
            out.push_back('%');
            continue;
        }
        if (!conversion.kind) {
            mismatch = true;
            out.append(written);
            continue;
        }
        const size_t index = conversion.position ? *conversion.position : next++;
        if (index >= arguments.size() || kindOf(arguments[index]) != *conversion.kind) {
            mismatch = true;
            out.append(written);
            continue;
        }
        if (const auto* text = std::get_if<std::string>(&arguments[index])) {
            out.append(*text);
        } else {
            out.append(std::to_string(std::get<std::int64_t>(arguments[index])));
        }
    }
    if (mismatch) {
        detail::frameworkLog().error([&] {
            return "L10n: the text of \"" + std::string(key) + "\" has a conversion that does not match its " +
                   std::to_string(arguments.size()) + " argument(s); it is shown as written";
        });
    }
    return out;
}

std::optional<std::vector<L10nArgumentKind>> l10nConversionKinds(std::string_view format) {
    std::vector<std::optional<L10nArgumentKind>> byPosition;
    size_t next = 0;
    for (size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            ++at;
            continue;
        }
        const Conversion conversion = readConversion(format, at);
        at += conversion.length;
        if (conversion.percent) continue;
        if (!conversion.kind) return std::nullopt;
        const size_t index = conversion.position ? *conversion.position : next++;
        if (index >= byPosition.size()) byPosition.resize(index + 1);
        if (byPosition[index] && *byPosition[index] != *conversion.kind) return std::nullopt;
        byPosition[index] = conversion.kind;
    }
    std::vector<L10nArgumentKind> kinds;
    for (const auto& kind : byPosition) {
        if (!kind) return std::nullopt;  // an argument no conversion consumes
        kinds.push_back(*kind);
    }
    return kinds;
}

}  // namespace framework
