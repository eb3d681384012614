/*
 * Defines the members of L10n by including a list of entries whose macros are given their meaning
 * here. A text without arguments is looked up on its first read and then kept, so a later change
 * of the table does not reach it. A text with arguments is looked up and formatted anew on each
 * call, its parameters first being turned into L10nArgument values.
 */
#include "framework/L10n/L10n.h"

#include <array>

#include "framework/L10n/L10nStringTable.h"

namespace framework {

namespace detail {
const L10nStringTable& l10nTable();
}  // namespace detail

namespace {

// The text of `key` from the process's table (the key itself without an
// entry), formatted with `arguments`.
std::string lookup(std::string_view key, std::span<const L10nArgument> arguments) {
    // A missing entry falls back to the key's own text, which still goes through formatL10n.
    const std::string format = detail::l10nTable().localizedString(key).value_or(std::string(key));
    return formatL10n(key, format, arguments);
}

// The overloads let the macros below wrap either kind of parameter with the same call.
L10nArgument argument(const L10nText& value) { return value.text(); }
L10nArgument argument(std::int64_t value) { return value; }

}  // namespace

// A static text is initialised once, on its first read; concurrent first
// readers wait for that initialisation.
#define L10N_TEXT(member, key, english)                  \
    const std::string& L10n::member() {                  \
        static const std::string text = lookup(key, {}); \
        return text;                                     \
    }
// The kind named in an entry is pasted onto this prefix to choose the parameter type: Integer
// gives std::int64_t.
#define L10N_KIND_Text const L10nText&
#define L10N_KIND_Integer std::int64_t
#define L10N_FORMAT1(member, key, english, k1)                          \
    std::string L10n::member(L10N_KIND_##k1 a1) {                       \
        const std::array<L10nArgument, 1> arguments{argument(a1)};      \
        return lookup(key, arguments);                                  \
    }
// The array keeps parameter order, a1 before a2. The english text is not used in the expansion, so
// it is no fallback here.
#define L10N_FORMAT2(member, key, english, k1, k2)                                 \
    std::string L10n::member(L10N_KIND_##k1 a1, L10N_KIND_##k2 a2) {               \
        const std::array<L10nArgument, 2> arguments{argument(a1), argument(a2)};   \
        return lookup(key, arguments);                                             \
    }
#define L10N_FORMAT3(member, key, english, k1, k2, k3)                                          \
    std::string L10n::member(L10N_KIND_##k1 a1, L10N_KIND_##k2 a2, L10N_KIND_##k3 a3) {         \
        const std::array<L10nArgument, 3> arguments{argument(a1), argument(a2), argument(a3)};  \
        return lookup(key, arguments);                                                          \
    }
#include "framework/L10n/LocalizableKeys.inc"

#undef L10N_TEXT
#undef L10N_KIND_Text
#undef L10N_KIND_Integer
#undef L10N_FORMAT1
#undef L10N_FORMAT2
#undef L10N_FORMAT3

}  // namespace framework
