#include "RecordCodec.h"

#include <limits>

namespace velisto::detail {

namespace {

std::string kindOf(const InJson& value) {
    switch (value.type()) {
    case InJson::value_t::null:
        return "null";
    case InJson::value_t::object:
        return "an object";
    case InJson::value_t::array:
        return "an array";
    case InJson::value_t::string:
        return "a string";
    case InJson::value_t::boolean:
        return "a boolean";
    case InJson::value_t::number_integer:
    case InJson::value_t::number_unsigned:
    case InJson::value_t::number_float:
        return "a number";
    default:
        return "an unknown value";
    }
}

}  // namespace

bool DecodeState::fail(CodingErrorKind kind, std::string message) {
    error = CodingError{kind, path, std::move(message)};
    return false;
}

bool EncodeState::fail(CodingErrorKind kind, std::string message) {
    error = CodingError{kind, path, std::move(message)};
    return false;
}

std::optional<InJson> parseBody(std::string_view body, DecodeState& state, const InJson::parser_callback_t& onParsed) {
    try {
        std::optional<InJson> json(std::in_place,
                                   InJson::parse(body.begin(), body.end(), onParsed, /*allow_exceptions=*/false));
        if (!json->is_discarded()) return json;
    } catch (const InJson::exception&) {
        // Reported below like any other unreadable body.
    }
    state.fail(CodingErrorKind::dataCorrupted, "The given data was not valid JSON.");
    return std::nullopt;
}

bool kindMismatch(DecodeState& state, std::string_view expected, const InJson& found) {
    return state.fail(CodingErrorKind::typeMismatch,
                      "Expected to decode " + std::string(expected) + " but found " + kindOf(found) + " instead.");
}

bool unknownCase(DecodeState& state, std::string_view enumeration, const std::string& text) {
    // Enumeration texts are vocabulary, not secrets; keep the message short
    // however long the server's text is.
    constexpr std::size_t shown = 64;
    std::string quoted = text.size() > shown ? text.substr(0, shown) + "..." : text;
    return state.fail(CodingErrorKind::dataCorrupted, "Cannot initialize " + std::string(enumeration) +
                                                          " from invalid String value \"" + quoted + "\".");
}

bool readString(const InJson& value, std::string& out, DecodeState& state) {
    const auto* text = value.get_ptr<const InJson::string_t*>();
    if (text == nullptr) return kindMismatch(state, "String", value);
    out = *text;
    return true;
}

bool readInt(const InJson& value, std::int64_t& out, DecodeState& state) {
    if (const auto* u = value.get_ptr<const InJson::number_unsigned_t*>()) {
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return state.fail(CodingErrorKind::dataCorrupted, "Parsed JSON number does not fit in Int.");
        }
        out = static_cast<std::int64_t>(*u);
        return true;
    }
    if (const auto* i = value.get_ptr<const InJson::number_integer_t*>()) {
        out = *i;
        return true;
    }
    if (value.get_ptr<const InJson::number_float_t*>() != nullptr) {
        // A fraction, an exponent or a number beyond 64 bits: the parser has
        // already rounded it to a double, so no exact integer can be had.
        // The number stays out of the message, which reaches the log.
        return state.fail(CodingErrorKind::dataCorrupted, "Parsed JSON number does not fit in Int.");
    }
    return kindMismatch(state, "Int", value);
}

bool readBool(const InJson& value, bool& out, DecodeState& state) {
    const auto* flag = value.get_ptr<const InJson::boolean_t*>();
    if (flag == nullptr) return kindMismatch(state, "Bool", value);
    out = *flag;
    return true;
}

bool isValidUtf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;   // no overlong forms
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;   // no overlong forms
            if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

CodingResult<std::string> printJson(const OutJson& json) {
    try {
        return json.dump();
    } catch (const OutJson::exception& e) {
        return CodingError{CodingErrorKind::invalidValue, {}, e.what()};
    }
}

}  // namespace velisto::detail
