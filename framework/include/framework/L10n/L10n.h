#pragma once
// The framework's user-visible texts, one member per key of the table
// "Localizable" (the key list is LocalizableKeys.inc). A key whose text takes
// no arguments has a static text: looked up and formatted once, on its first
// read (concurrent first readers wait for that one lookup), and then fixed.
// A key whose text is a format has a static function that looks up and
// formats on every call. Every text yields something: a key the table lacks
// gives the key itself. Any thread may read.

#include <concepts>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace framework {

// A text argument of a format function: any value, entered as its textual
// description (a string is itself, a number its decimal digits).
class L10nText {
public:
    template <class T>
        requires std::constructible_from<std::string_view, const T&>
    L10nText(const T& value) : text_(std::string_view(value)) {}
    L10nText(bool value) : text_(value ? "true" : "false") {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    L10nText(T value) : text_(std::to_string(value)) {}
    template <std::floating_point T>
    L10nText(T value) {
        std::ostringstream out;
        out << value;
        text_ = out.str();
    }

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

struct L10n {
    L10n() = delete;

#define L10N_TEXT(member, key, english) static const std::string& member();
#define L10N_KIND_Text const L10nText&
#define L10N_KIND_Integer std::int64_t
#define L10N_FORMAT1(member, key, english, k1) static std::string member(L10N_KIND_##k1);
#define L10N_FORMAT2(member, key, english, k1, k2) static std::string member(L10N_KIND_##k1, L10N_KIND_##k2);
#define L10N_FORMAT3(member, key, english, k1, k2, k3) \
    static std::string member(L10N_KIND_##k1, L10N_KIND_##k2, L10N_KIND_##k3);
#include "framework/L10n/LocalizableKeys.inc"
#undef L10N_TEXT
#undef L10N_FORMAT1
#undef L10N_FORMAT2
#undef L10N_FORMAT3
#undef L10N_KIND_Text
#undef L10N_KIND_Integer
};

}  // namespace framework
