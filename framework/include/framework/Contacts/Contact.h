#pragma once
// The one interface through which the system shows, sorts, searches and
// dials a person, whatever the contact's source. A conformer supplies the
// requirements; the display name, initials, chat user, comparable number
// forms, label of a matching number and sort string are derived here on
// every call (nothing is cached). Contacts are shared by reference.
//
// The shared members only read the conformer's properties and may run on
// any thread; the conformer keeps its own properties safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/PersonNameComponents.h"
#include "framework/Contacts/PhoneNumber.h"

namespace framework {

// A picture as encoded bytes; decoding belongs to the UI.
using ContactImage = std::vector<std::uint8_t>;

// How a view fits a contact's picture.
enum class ContentMode { scaleToFill = 0, scaleAspectFit = 1, scaleAspectFill = 2, redraw = 3, center = 4 };

// The process-wide order of names in sort strings.
class ContactSort {
public:
    enum class Order { givenName, familyName };

    // Family-name order until the address book's sort setting is read
    // (orderForPreference) or a caller sets another.
    static Order sortOrder();
    static void setSortOrder(Order order);
    // The address book's sort setting (none 0, user default 1, given name 2,
    // family name 3) as an order: only 2 gives given-name order.
    static Order orderForPreference(int value) { return value == 2 ? Order::givenName : Order::familyName; }
};

// "#" for the empty text; two initials for a name of words; the short text
// itself, or the first three letters, upper-cased; "#" otherwise.
std::string extractInitials(std::string_view text);

class Contact {
public:
    virtual ~Contact() = default;

    // Requirements, in the protocol's order.
    virtual std::string uniqueIdentifier() const = 0;
    virtual PersonNameComponents nameComponents() const = 0;
    virtual std::optional<ContactImage> image() const = 0;
    virtual std::vector<PhoneNumber::Ptr> phoneNumbers() const = 0;
    virtual PhoneNumber::Ptr storedIMHandle() = 0;
    virtual std::string sortString() const = 0;
    virtual void setSortString(std::string sortString) = 0;
    virtual ContentMode contentModeForImage() const { return ContentMode::scaleAspectFit; }
    virtual std::string extendedDisplayName(int numberOfLines) const;
    virtual std::optional<std::string> getLabelValueForNumber(std::string_view number) const;
    virtual std::optional<ContactImage> defaultImage() const { return std::nullopt; }
    virtual std::optional<std::string> company() const = 0;
    virtual std::optional<std::string> city() const { return std::nullopt; }
    virtual std::optional<std::string> address1() const { return std::nullopt; }
    virtual std::optional<std::string> address2() const { return std::nullopt; }
    virtual std::optional<std::string> postalCode() const { return std::nullopt; }

    // Shared members.
    // Formatted name, family, given, nickname, company, else "unknown".
    std::string displayName() const;
    std::string initials() const { return extractInitials(displayName()); }
    // The stored chat address, else the first generated one.
    std::optional<std::string> imUser();
    bool messageable() { return imUser().has_value(); }
    std::vector<PhoneNumber::Ptr> generatedIMHandles() const;
    // The comparable forms of every number not labelled `display`.
    std::set<std::string> allCompareHandles() const;
    // Some number, whatever its label, matches the text.
    bool hasNumber(std::string_view handle) const;
    // Some number carries the label.
    bool hasNumber(const VelistoHandleLabel& type) const;
    // The display name contains the text, ignoring case.
    bool matches(std::string_view search) const;
    // Sort string: the two name parts in ContactSort order, then the
    // display name, stored through setSortString().
    void calculateSortString();
};

}  // namespace framework
