#pragma once
// Where the framework's texts come from. The framework carries its own
// English table "Localizable", used for every locale; the table is chosen on
// the first lookup of any key and kept for the life of the process. Tests
// install a fixture table before their first lookup.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/L10n/L10nFormat.h"

namespace framework {

class L10nStringTable {
public:
    virtual ~L10nStringTable() = default;
    // The text of `key`, or nothing when the table has no entry. Called from
    // any thread.
    virtual std::optional<std::string> localizedString(std::string_view key) const = 0;
};

// Makes `table` the one the texts are read from. Succeeds only before the
// first lookup; later calls change nothing and answer false.
bool installL10nStringTable(std::shared_ptr<const L10nStringTable> table);

// One row of the key list: the key, its member's name, the developers'
// English text and, for a format key, its arguments' kinds in order.
struct L10nKeyInfo {
    std::string_view member;
    std::string_view key;
    std::string_view english;
    bool isFormat = false;
    std::vector<L10nArgumentKind> kinds;
};

// Every key of "Localizable", in the order of the key list.
const std::vector<L10nKeyInfo>& l10nKeyList();

// The member name a key's text gets: the key cut at underscores into
// capitalised pieces, its leading capitals lowered (the last of a run of
// two or more stays when a lower-case letter follows); a key without
// lower-case letters is lowered first. A name that is a C++ keyword gets a
// trailing underscore ("delete" gives `delete_`).
std::string l10nMemberName(std::string_view key);

}  // namespace framework
