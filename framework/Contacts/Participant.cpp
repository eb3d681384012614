#include "framework/Contacts/Participant.h"

#include "JsonFields.h"

namespace framework {

nlohmann::ordered_json Participant::LocalSerializationModel::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (firstName) json["firstName"] = *firstName;
    if (lastName) json["lastName"] = *lastName;
    if (email) json["email"] = *email;
    json["phoneNumbers"] = contacts::phoneNumbersJson(phoneNumbers);
    if (storedIMHandle) json["storedIMHandle"] = storedIMHandle->toJson();
    json["sortString"] = sortString;
    json["participantID"] = participantID;
    return json;
}

platform::Result<Participant::LocalSerializationModel> Participant::LocalSerializationModel::fromJson(
    const nlohmann::ordered_json& json) {
    contacts::JsonFields fields(json, "participant");
    if (!fields.isObject()) return platform::Error{0, "participant: not an object"};
    LocalSerializationModel model;
    model.firstName = fields.optionalText("firstName");
    model.lastName = fields.optionalText("lastName");
    model.email = fields.optionalText("email");
    model.phoneNumbers = fields.phoneNumbers("phoneNumbers");
    if (auto handle = json.find("storedIMHandle"); handle != json.end() && !handle->is_null()) {
        auto number = PhoneNumber::fromJson(*handle);
        if (!number) return number.error();
        model.storedIMHandle = std::move(number).value();
    }
    model.sortString = fields.text("sortString");
    model.participantID = fields.integer("participantID");
    if (fields.failure()) return *fields.failure();
    return model;
}

Participant::Participant(std::int64_t participantID, std::vector<PhoneNumber::Ptr> phoneNumbers, std::string sortString)
    : identifier(kIdentifierPrefix + std::to_string(participantID)),
      participantID(participantID),
      numbers(std::move(phoneNumbers)),
      sortString_(std::move(sortString)) {}

Participant::Ptr Participant::make(const LocalSerializationModel& model) {
    auto participant = make(model.participantID, model.phoneNumbers, model.sortString);
    participant->firstName = model.firstName;
    participant->lastName = model.lastName;
    participant->email = model.email;
    participant->imHandle = model.storedIMHandle;
    return participant;
}

Participant::LocalSerializationModel Participant::localSerializationModel() const {
    return {firstName, lastName, email, numbers, imHandle, sortString_, participantID};
}

PersonNameComponents Participant::nameComponents() const {
    PersonNameComponents components;
    components.givenName = firstName;
    components.familyName = lastName;
    return components;
}

}  // namespace framework
