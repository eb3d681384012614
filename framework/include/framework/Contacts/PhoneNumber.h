#pragma once
// One number or chat address of a contact: the text as the source gave it,
// its kind, its label and a default flag. Numbers are shared by reference
// and have no value equality: two objects are the same number only when
// they are the same object; numbers are compared with entspricht().
// No locks: a number shared between threads must not be written while read.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/VelistoHandleLabel.h"
#include "platform/Result.h"

namespace framework {

enum class ContactHandleType { phoneNumber = 0, imAdress = 1 };

std::optional<ContactHandleType> contactHandleTypeFromRawValue(long long raw) noexcept;

class PhoneNumber {
public:
    using Ptr = std::shared_ptr<PhoneNumber>;

    PhoneNumber(std::string handle, ContactHandleType type, VelistoHandleLabel label);
    PhoneNumber(const PhoneNumber&) = delete;
    PhoneNumber& operator=(const PhoneNumber&) = delete;

    static Ptr make(std::string handle, ContactHandleType type, VelistoHandleLabel label);
    static Ptr phone(std::string phoneHandle, VelistoHandleLabel label);
    static Ptr imAdress(std::string imAdress, VelistoHandleLabel label);

    std::string handle;
    VelistoHandleLabel label;
    ContactHandleType type;
    bool isDefault = false;

    std::string labelValue() const { return label.labelValue(); }
    static std::string labelValueFor(const VelistoHandleLabel& label) { return label.labelValue(); }
    // Labelled `display`: shown, but left out when a whole contact is matched.
    bool ignoreForMatching() const { return label.isSimple(RawLabel::display); }

    // The comparable forms of the handle.
    std::set<std::string> handlesForCompare() const;
    // The two texts share a comparable form (labels and kinds play no part).
    bool entspricht(std::string_view otherHandle) const;
    bool entspricht(const PhoneNumber& other) const { return entspricht(other.handle); }

    // The normalised form when the setting usePrettyPrintedNumbers is on,
    // else the handle as stored; e164 is the same text.
    std::string prettyPrintedNumber() const;
    std::string e164() const { return prettyPrintedNumber(); }

    // A telephone number from a chat address of this PBX, or none.
    static Ptr generatePhoneNumber(std::string_view from);
    // Chat addresses for the internal forms of the numbers; none when there
    // are none (never an empty list) or no provisioning record is stored.
    static std::optional<std::vector<Ptr>> generateIMHandles(const std::vector<Ptr>& from);
    static std::optional<std::vector<Ptr>> generateIMHandles(const Ptr& from);

    // {"handle", "label", "type", "isDefault"}, all four required.
    nlohmann::ordered_json toJson() const;
    static platform::Result<Ptr> fromJson(const nlohmann::ordered_json& json);
};

}  // namespace framework
