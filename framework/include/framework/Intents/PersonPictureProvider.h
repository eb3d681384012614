#pragma once
// Where the assistant's persons get their pictures: a contact's avatar as
// encoded image bytes with its size in points. The framework draws nothing
// itself; the Qt-side avatar images install the provider once at start-up
// (ContactAvatarImages::installAsPersonPictureProvider). Until then, or
// when the provider has no picture, persons carry none.
// install() and picture() may be called from any thread; the provider is
// called on the caller's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/Contact.h"

namespace framework {

struct PersonPicture {
    std::vector<std::uint8_t> bytes;  // PNG
    double width = 0;                 // points
    double height = 0;
};

// "(44.0, 44.0)": the size as the log lines of the donations show it.
std::string sizeDescription(const PersonPicture& picture);

struct PersonPictureProvider {
    using Provider = std::function<std::optional<PersonPicture>(const Contact& contact)>;

    PersonPictureProvider() = delete;
    // Replaces the provider; none removes it.
    static void install(Provider provider);
    static std::optional<PersonPicture> picture(const Contact& contact);
};

}  // namespace framework
