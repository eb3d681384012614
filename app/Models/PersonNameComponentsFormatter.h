#pragma once
// Reads the parts of a person's name from one text, as the desktop's
// person-name formatter does for the names the PBX gives a call or a
// voicemail: "Given Family" (every word before the last is the given name,
// so the shown name, given then family, loses no word) or "Family, Given".
// A text without a letter (a number, a code) is not a name.
//
// Threads: any; no state.

#include <optional>
#include <string>

#include "framework/Contacts/PersonNameComponents.h"

namespace app {

class PersonNameComponentsFormatter {
public:
    // None when the text is not a name.
    static std::optional<framework::PersonNameComponents> personNameComponents(const std::string& text);
    // The components of a placeholder contact named `name`: the parsed
    // parts, or, when `name` is no parsable name, `name` whole as the
    // family name.
    static framework::PersonNameComponents forDefaultUser(const std::string& name);
};

}  // namespace app
