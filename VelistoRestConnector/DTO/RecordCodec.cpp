#include "RecordCodec.h"

#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "VelistoRestConnector/dto/ListBodySplitter.h"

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

std::optional<InJson> parseBody(std::string_view body, DecodeState& state) {
    try {
        std::optional<InJson> json(std::in_place, InJson::parse(body.begin(), body.end(), nullptr,
                                                                /*allow_exceptions=*/false));
        if (!json->is_discarded()) return json;
    } catch (const InJson::exception&) {
        // Reported below like any other unreadable body.
    }
    state.fail(CodingErrorKind::dataCorrupted, "The given data was not valid JSON.");
    return std::nullopt;
}

namespace {

// The parse events of a list body: each top-level entry is built by the
// plain document builder and handed on when it ends; another body is built
// whole. The JSON library's parse callback did the same but searched a
// container's earlier members each time one of them ended, so an entry with
// a long list inside, or a long list wrapped in an object, took minutes.
class ListBodyReader {
public:
    using Builder = nlohmann::detail::json_sax_dom_parser<InJson>;

    ListBodyReader(const std::function<void(const InJson&)>& takeEntry, const std::function<void()>& skipDeep,
                   std::optional<InJson>& other)
        : takeEntry_(takeEntry), skipDeep_(skipDeep), other_(other) {}

    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    bool null() { return scalar([](Builder& b) { return b.null(); }); }
    bool boolean(bool v) { return scalar([v](Builder& b) { return b.boolean(v); }); }
    bool number_integer(InJson::number_integer_t v) { return scalar([v](Builder& b) { return b.number_integer(v); }); }
    bool number_unsigned(InJson::number_unsigned_t v) {
        return scalar([v](Builder& b) { return b.number_unsigned(v); });
    }
    bool number_float(InJson::number_float_t v, const InJson::string_t& text) {
        return scalar([&](Builder& b) { return b.number_float(v, text); });
    }
    bool string(InJson::string_t& v) { return scalar([&](Builder& b) { return b.string(v); }); }
    bool binary(InJson::binary_t& v) { return scalar([&](Builder& b) { return b.binary(v); }); }
    bool key(InJson::string_t& k) { return tooDeep_ || builder().key(k); }

    bool start_object(std::size_t size) { return start(false, [size](Builder& b) { return b.start_object(size); }); }
    bool start_array(std::size_t size) { return start(true, [size](Builder& b) { return b.start_array(size); }); }
    bool end_object() { return end([](Builder& b) { return b.end_object(); }); }
    bool end_array() { return end([](Builder& b) { return b.end_array(); }); }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        fail();
        return false;
    }

private:
    Builder& builder() { return list_ ? *entryBuilder_ : *wholeBuilder_; }

    template <class Feed>
    bool scalar(const Feed& feed) {
        if (open_ == 0) wholeBuilder_.emplace(other_.emplace(), /*allow_exceptions=*/false);
        if (tooDeep_) return true;
        if (!list_ || open_ > 1) return feed(builder());
        InJson entry;
        Builder single(entry, /*allow_exceptions=*/false);
        feed(single);
        takeEntry_(entry);
        return true;
    }

    template <class Feed>
    bool start(bool array, const Feed& feed) {
        const std::size_t depth = open_++;
        if (depth == 0) {
            list_ = array;
            if (list_) return true;
            wholeBuilder_.emplace(other_.emplace(), /*allow_exceptions=*/false);
        } else if (list_ && depth == 1) {
            entry_ = InJson();
            entryBuilder_.emplace(entry_, /*allow_exceptions=*/false);
        }
        // An entry nested too deeply is left out whole, as when the body is
        // read while it arrives: its inside is not built.
        if (list_ && depth > ListBodySplitter::kMaxEntryDepth && !tooDeep_) {
            tooDeep_ = true;
            entry_ = InJson();
        }
        if (tooDeep_) return true;
        return feed(builder());
    }

    template <class Feed>
    bool end(const Feed& feed) {
        const std::size_t depth = --open_;
        if (list_ && depth == 0) return true;
        if (!tooDeep_) feed(builder());
        if (list_ && depth == 1) {
            entryBuilder_.reset();
            if (std::exchange(tooDeep_, false)) {
                skipDeep_();
            } else {
                takeEntry_(entry_);
            }
        }
        return true;
    }

    const std::function<void(const InJson&)>& takeEntry_;
    const std::function<void()>& skipDeep_;
    std::optional<InJson>& other_;
    bool tooDeep_ = false;
    std::size_t open_ = 0;
    bool list_ = false;
    bool failed_ = false;
    InJson entry_;
    std::optional<Builder> entryBuilder_;
    std::optional<Builder> wholeBuilder_;
};

}  // namespace

bool readListBody(std::string_view body, DecodeState& state, const std::function<void(const InJson&)>& takeEntry,
                  const std::function<void()>& skipDeep, std::optional<InJson>& other) {
    ListBodyReader reader(takeEntry, skipDeep, other);
    try {
        InJson::sax_parse(body.begin(), body.end(), &reader);
    } catch (const InJson::exception&) {
        // Thrown while an entry was read: reported like a body that is not JSON.
        reader.fail();
    }
    if (!reader.failed()) return true;
    other.reset();
    return state.fail(CodingErrorKind::dataCorrupted, "The given data was not valid JSON.");
}

std::size_t listEntriesAtMost(std::string_view body) noexcept {
    std::size_t at = body.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || body[at] != '[') return 0;
    std::size_t commas = 0;
    std::size_t depth = 0;  // below the list's own brackets
    bool any = false;
    for (++at; at < body.size(); ++at) {
        switch (body[at]) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            continue;
        case '"':
            // Texts are most of a body: jump to the closing quote, the first
            // one after an even run of backslashes (the opening quote ends
            // the run at the latest).
            for (std::size_t quote = at;;) {
                const void* next = std::memchr(body.data() + quote + 1, '"', body.size() - quote - 1);
                if (next == nullptr) return commas + 1;
                quote = static_cast<std::size_t>(static_cast<const char*>(next) - body.data());
                std::size_t backslashes = 0;
                while (body[quote - 1 - backslashes] == '\\') ++backslashes;
                if (backslashes % 2 == 0) {
                    at = quote;
                    break;
                }
            }
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (depth == 0) return any ? commas + 1 : 0;
            --depth;
            break;
        case ',':
            if (depth == 0) ++commas;
            break;
        default:
            break;
        }
        any = true;
    }
    return any ? commas + 1 : 0;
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
