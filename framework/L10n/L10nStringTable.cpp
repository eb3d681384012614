#include "framework/L10n/L10nStringTable.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace framework {

namespace {

using Kind = L10nArgumentKind;
constexpr Kind Text = Kind::text;
constexpr Kind Integer = Kind::integer;

std::vector<L10nKeyInfo> makeKeyList() {
    std::vector<L10nKeyInfo> rows;
#define L10N_TEXT(member, key, english) rows.push_back({#member, key, english, false, {}});
#define L10N_FORMAT1(member, key, english, k1) rows.push_back({#member, key, english, true, {k1}});
#define L10N_FORMAT2(member, key, english, k1, k2) rows.push_back({#member, key, english, true, {k1, k2}});
#define L10N_FORMAT3(member, key, english, k1, k2, k3) rows.push_back({#member, key, english, true, {k1, k2, k3}});
#include "framework/L10n/LocalizableKeys.inc"
#undef L10N_TEXT
#undef L10N_FORMAT1
#undef L10N_FORMAT2
#undef L10N_FORMAT3
    return rows;
}

// The developers' English texts, used for every locale.
constexpr std::size_t kKeyCount = 0
#define L10N_TEXT(member, key, english) +1
#define L10N_FORMAT1(member, key, english, k1) +1
#define L10N_FORMAT2(member, key, english, k1, k2) +1
#define L10N_FORMAT3(member, key, english, k1, k2, k3) +1
#include "framework/L10n/LocalizableKeys.inc"
#undef L10N_TEXT
#undef L10N_FORMAT1
#undef L10N_FORMAT2
#undef L10N_FORMAT3
    ;

// Read directly from the key list's source, sorted once: the program keeps
// the table for its whole run, and neither the key list (kept for the
// checks of the texts) nor a tree of a node for each text is needed for it.
class EnglishTable final : public L10nStringTable {
public:
    EnglishTable() {
        texts_.reserve(kKeyCount);
#define L10N_TEXT(member, key, english) texts_.emplace_back(key, english);
#define L10N_FORMAT1(member, key, english, k1) texts_.emplace_back(key, english);
#define L10N_FORMAT2(member, key, english, k1, k2) texts_.emplace_back(key, english);
#define L10N_FORMAT3(member, key, english, k1, k2, k3) texts_.emplace_back(key, english);
#include "framework/L10n/LocalizableKeys.inc"
#undef L10N_TEXT
#undef L10N_FORMAT1
#undef L10N_FORMAT2
#undef L10N_FORMAT3
        std::sort(texts_.begin(), texts_.end(), [](const Text& a, const Text& b) { return a.first < b.first; });
    }
    std::optional<std::string> localizedString(std::string_view key) const override {
        const auto found = std::lower_bound(texts_.begin(), texts_.end(), key,
                                            [](const Text& text, std::string_view k) { return text.first < k; });
        if (found != texts_.end() && found->first == key) return std::string(found->second);
        return std::nullopt;
    }

private:
    using Text = std::pair<std::string_view, std::string_view>;
    std::vector<Text> texts_;
};

struct TableReference {
    std::mutex mutex;
    std::shared_ptr<const L10nStringTable> table;
};

TableReference& tableReference() {
    static auto* reference = new TableReference;
    return *reference;
}

const std::set<std::string_view>& cppKeywords() {
    static const std::set<std::string_view> words = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
        "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
        "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
        "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
        "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
        "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
        "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
        "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
        "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq"};
    return words;
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char lower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const std::vector<L10nKeyInfo>& l10nKeyList() {
    static const auto* rows = new std::vector<L10nKeyInfo>(makeKeyList());
    return *rows;
}

bool installL10nStringTable(std::shared_ptr<const L10nStringTable> table) {
    auto& reference = tableReference();
    std::lock_guard lock(reference.mutex);
    if (reference.table) return false;
    reference.table = std::move(table);
    return true;
}

namespace detail {

// The table of the process, chosen on the first lookup.
const L10nStringTable& l10nTable() {
    auto& reference = tableReference();
    std::lock_guard lock(reference.mutex);
    if (!reference.table) reference.table = std::make_shared<EnglishTable>();
    return *reference.table;
}

}  // namespace detail

std::string l10nMemberName(std::string_view key) {
    std::string source(key);
    bool hasLower = false;
    for (char c : source) hasLower = hasLower || isLower(c);
    if (!hasLower)
        for (char& c : source) c = lower(c);
    std::string joined;
    size_t start = 0;
    while (start <= source.size()) {
        size_t end = source.find('_', start);
        if (end == std::string::npos) end = source.size();
        if (end > start) {
            joined.push_back(upper(source[start]));
            joined.append(source, start + 1, end - start - 1);
        }
        start = end + 1;
    }
    size_t run = 0;
    while (run < joined.size() && isUpper(joined[run])) ++run;
    const bool keepLast = run >= 2 && run < joined.size() && isLower(joined[run]);
    for (size_t i = 0; i < run - (keepLast ? 1 : 0); ++i) joined[i] = lower(joined[i]);
    if (cppKeywords().contains(joined)) joined.push_back('_');
    return joined;
}

}  // namespace framework
