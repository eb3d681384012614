#pragma once
// The placeholder contact made up for a caller, voicemail sender or chat
// partner whom the contact index does not know, so that every partner can
// be treated as a contact. It holds only what its maker knows: a name and
// numbers; everything else is the Contact interface's default. Code that
// looks for a real contact skips DefaultUser values.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/Contact.h"

namespace app {

// The six name parts run together, no separator: the identifier of a
// placeholder contact made from name components.
std::string joinedName(const framework::PersonNameComponents& components);

class DefaultUser : public framework::Contact {
public:
    // The placeholder for `components` with the given phone handles (each a
    // new phone number, label unknown); without handles, one number made
    // from the display name when that yields one. Its sort string is set.
    static std::shared_ptr<DefaultUser> make(framework::PersonNameComponents components,
                                             const std::vector<std::string>& phoneHandles);

    std::string uniqueIdentifier() const override { return identifier_; }
    framework::PersonNameComponents nameComponents() const override { return components_; }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override { return numbers_; }
    framework::PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
    std::string sortString() const override;
    void setSortString(std::string sortString) override;
    std::optional<std::string> company() const override { return std::nullopt; }
    // A placeholder knows no labels: its numbers are only the handles it was made from.
    std::optional<std::string> getLabelValueForNumber(std::string_view) const override { return std::nullopt; }

private:
    std::string identifier_;
    framework::PersonNameComponents components_;
    std::vector<framework::PhoneNumber::Ptr> numbers_;
    mutable std::mutex sortMutex_;
    std::string sortString_;
};

}  // namespace app
