/*
 * Holds one way to reach a contact, a phone number or an instant-message address, with factories,
 * comparison, conversion between the two kinds, and JSON. Comparison works on the set of forms
 * that ContactMappingService derives from a handle, not on the handle's text. Both conversions
 * take the account data from ContactEnvironment::current() and give no result when there is none.
 */
#include "framework/Contacts/PhoneNumber.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "ContactText.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/IMHandleConverter.h"
#include "framework/Contacts/NumberFormatter.h"

namespace framework {

// toJson writes the enumerator's number and fromJson reads it back through here, so 0 and 1 must
// stay the values of these two enumerators or stored data changes its meaning.
std::optional<ContactHandleType> contactHandleTypeFromRawValue(long long raw) noexcept {
    if (raw == 0) return ContactHandleType::phoneNumber;
    if (raw == 1) return ContactHandleType::imAdress;
    return std::nullopt;
}

PhoneNumber::PhoneNumber(std::string handle, ContactHandleType type, VelistoHandleLabel label)
    : handle(std::move(handle)), label(std::move(label)), type(type) {}

PhoneNumber::Ptr PhoneNumber::make(std::string handle, ContactHandleType type, VelistoHandleLabel label) {
    return std::make_shared<PhoneNumber>(std::move(handle), type, std::move(label));
}

PhoneNumber::Ptr PhoneNumber::phone(std::string phoneHandle, VelistoHandleLabel label) {
    return make(std::move(phoneHandle), ContactHandleType::phoneNumber, std::move(label));
}

PhoneNumber::Ptr PhoneNumber::imAdress(std::string imAdress, VelistoHandleLabel label) {
    return make(std::move(imAdress), ContactHandleType::imAdress, std::move(label));
}

std::set<std::string> PhoneNumber::handlesForCompare() const { return ContactMappingService::compareHandles(handle); }

// Two handles match when their sets of forms share at least one entry. If either set is empty,
// nothing matches.
bool PhoneNumber::entspricht(std::string_view otherHandle) const {
    const auto mine = handlesForCompare();
    const auto theirs = ContactMappingService::compareHandles(otherHandle);
    return std::any_of(theirs.begin(), theirs.end(), [&](const std::string& form) { return mine.count(form) > 0; });
}

std::string PhoneNumber::prettyPrintedNumber() const {
    const auto environment = ContactEnvironment::current();
    if (!environment->usePrettyPrintedNumbers()) return handle;
    // A handle the formatter cannot handle is shown as it is.
    return environment->numberFormatter().codeInternational(handle).value_or(handle);
}

// Returns null both without account data and when the handle does not convert to a phone number,
// so callers must check the pointer.
PhoneNumber::Ptr PhoneNumber::generatePhoneNumber(std::string_view from) {
    const auto info = ContactEnvironment::current()->authInfo();
    if (!info) return nullptr;
    auto number = IMHandleConverter::transformIMHandleToPhoneNumber(from, info);
    if (!number) return nullptr;
    return phone(std::move(*number), VelistoHandleLabel::unknown());
}

// One phone number can give several addresses, one for each form that passes the filters. With a
// limit of 5, a form "4930123" is too long, "+123" is not all digits, and "123" becomes the
// context, then "123@", then the server. Repeats from different numbers are kept.
std::optional<std::vector<PhoneNumber::Ptr>> PhoneNumber::generateIMHandles(const std::vector<Ptr>& from) {
    const auto environment = ContactEnvironment::current();
    const auto info = environment->authInfo();
    if (!info) return std::nullopt;
    const auto limit = environment->maximumLenghtOfInternalNumbers();
    std::vector<Ptr> handles;
    for (const auto& number : from) {
        if (!number) continue;
        for (const std::string& form : ContactMappingService::compareHandles(number->handle)) {
            if (form.empty() || !contacts::allDecimalDigits(form)) continue;
            // Decimal digits only, so one character per scalar.
            if (static_cast<std::int64_t>(contacts::characters(form).size()) > limit) continue;
            handles.push_back(imAdress(info->context + form + "@" + info->imServer, VelistoHandleLabel::unknown()));
        }
    }
    // An empty list is not returned: "no usable form" and "no account data" look the same to the
    // caller.
    if (handles.empty()) return std::nullopt;
    return handles;
}

// A null pointer is skipped by the list version and so gives no value.
std::optional<std::vector<PhoneNumber::Ptr>> PhoneNumber::generateIMHandles(const Ptr& from) {
    return generateIMHandles(std::vector<Ptr>{from});
}

nlohmann::ordered_json PhoneNumber::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["handle"] = handle;
    json["label"] = label.toJson();
    json["type"] = static_cast<int>(type);
    json["isDefault"] = isDefault;
    return json;
}

// All four keys that toJson writes are required; other keys are ignored. The message names the
// first key that fails.
platform::Result<PhoneNumber::Ptr> PhoneNumber::fromJson(const nlohmann::ordered_json& json) {
    auto fail = [](std::string what) { return platform::Error{0, "phone number: " + std::move(what)}; };
    if (!json.is_object()) return fail("not an object");
    const auto handle = json.find("handle");
    if (handle == json.end() || !handle->is_string()) return fail("\"handle\" missing or not a string");
    const auto labelJson = json.find("label");
    if (labelJson == json.end()) return fail("\"label\" missing");
    auto label = VelistoHandleLabel::fromJson(*labelJson);
    if (!label) return fail("\"label\" is not an object");
    const auto type = json.find("type");
    // Strings, booleans and fractions such as 1.0 fail here, before get converts the number.
    if (type == json.end() || !type->is_number_integer()) return fail("\"type\" missing or not a whole number");
    const auto kind = contactHandleTypeFromRawValue(type->get<long long>());
    if (!kind) return fail("\"type\" is neither 0 nor 1");
    const auto isDefault = json.find("isDefault");
    if (isDefault == json.end() || !isDefault->is_boolean()) return fail("\"isDefault\" missing or not true or false");
    auto number = make(handle->get<std::string>(), *kind, std::move(*label));
    // make has no parameter for this flag, so it is set afterwards.
    number->isDefault = isDefault->get<bool>();
    return number;
}

}  // namespace framework
