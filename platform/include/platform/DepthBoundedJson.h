#pragma once
// JSON from outside, read into a document with a bound on nesting, in time
// linear in the text.
//
// The JSON library's own way to watch nesting is its parse callback, but
// with a callback it searches a container's earlier members each time one of
// them ends, so a list of a hundred thousand objects took minutes. Here the
// depth is counted in a reader of parse events that hands each event on to
// the library's plain document builder: the same document, the same syntax
// errors, and one counter more.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

namespace detail {

template <class TooDeep>
class DepthBoundedJsonReader {
public:
    using Json = nlohmann::json;
    DepthBoundedJsonReader(Json& result, std::size_t maxOpen, TooDeep& tooDeep)
        : builder_(result, /*allow_exceptions=*/true), maxOpen_(maxOpen), tooDeep_(tooDeep) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool key(Json::string_t& value) { return builder_.key(value); }
    bool start_object(std::size_t size) {
        open();
        return builder_.start_object(size);
    }
    bool end_object() {
        --open_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) {
        open();
        return builder_.start_array(size);
    }
    bool end_array() {
        --open_;
        return builder_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return builder_.parse_error(position, token, error);
    }

private:
    void open() {
        if (open_ >= maxOpen_) tooDeep_();
        ++open_;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::size_t maxOpen_;
    std::size_t open_ = 0;
    TooDeep& tooDeep_;
};

}  // namespace detail

// `text` as nlohmann::json::parse reads it (throwing its parse_error on bad
// syntax or undecodable UTF-8), except that a container opened while
// `maxOpen` containers are already open calls `tooDeep()`, which throws the
// caller's own error; the text before that point has been checked, the rest
// is not read.
template <class TooDeep>
nlohmann::json parseDepthBoundedJson(std::string_view text, std::size_t maxOpen, TooDeep&& tooDeep) {
    nlohmann::json result;
    detail::DepthBoundedJsonReader<std::remove_reference_t<TooDeep>> reader(result, maxOpen, tooDeep);
    nlohmann::json::sax_parse(text, &reader);
    return result;
}

}  // namespace platform
