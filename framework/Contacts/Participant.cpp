/*
 * Keeps a participant's data in compact form and rebuilds the full objects when asked. Texts and
 * numbers are packed, and the sort string is reduced to a flag when it is just the two names
 * joined. Whatever does not fit, such as a labelled IM handle, a number with free label text or a
 * different sort string, goes to a separately allocated Unusual, which exists only while it holds
 * something. Getters look there first and otherwise decode the packed form.
 * LocalSerializationModel carries the same data to and from JSON.
 */
#include "framework/Contacts/Participant.h"

#include "JsonFields.h"

#include <utility>

namespace framework {

// Absent optional values are left out rather than written as null.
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
    // A null handle counts as absent. A malformed one returns its own error at once, ahead of any
    // failure already noted in fields.
    if (auto handle = json.find("storedIMHandle"); handle != json.end() && !handle->is_null()) {
        auto number = PhoneNumber::fromJson(*handle);
        if (!number) return number.error();
        model.storedIMHandle = std::move(number).value();
    }
    model.sortString = fields.text("sortString");
    model.participantID = fields.integer("participantID");
    // Failures of the fields read above surface only here, so the model must not be used before
    // this check.
    if (fields.failure()) return *fields.failure();
    return model;
}

namespace {

// True for just the handles that imHandle() can rebuild from the bare address; any other would
// lose its type, default flag or label.
bool usualIMHandle(const PhoneNumber& handle) {
    return handle.type == ContactHandleType::imAdress && !handle.isDefault && !handle.label.isSimple() &&
           !handle.label.unknownText();
}

}  // namespace

Participant::Participant(std::int64_t participantID, std::vector<PhoneNumber::Ptr> phoneNumbers, std::string sortString)
    : participantID(participantID), identifierID_(participantID) {
    // No names are set yet, so a non-empty sort string is first stored as text. The later
    // setTexts() can reduce it to a flag.
    keepSortString(std::move(sortString));
    setNumbers(phoneNumbers);
}

Participant::Ptr Participant::make(const LocalSerializationModel& model) {
    auto participant = make(model.participantID, model.phoneNumbers, model.sortString);
    // Must come before setIMHandle(), because setTexts() replaces the IM address too and drops a
    // handle kept in Unusual.
    participant->setTexts({model.firstName, model.lastName, model.email, std::nullopt});
    participant->setIMHandle(model.storedIMHandle);
    return participant;
}

Participant::LocalSerializationModel Participant::localSerializationModel() const {
    // The values are matched by position, so their order must follow the model's fields.
    return {firstName(), lastName(), email(), phoneNumbers(), imHandle(), sortString(), participantID};
}

Participant::Unusual& Participant::unusual() {
    if (!unusual_) unusual_ = std::make_unique<Unusual>();
    return *unusual_;
}

// Call this after clearing a part of Unusual. It may free the object, so go through unusual()
// before writing there again.
void Participant::trimUnusual() {
    if (unusual_ && unusual_->numbers.empty() && !unusual_->imHandle && unusual_->sort.empty()) unusual_.reset();
}

void Participant::setText(Field field, std::optional<std::string_view> value) {
    // A handle left in Unusual would hide the new address, since imHandle() looks there first.
    if (field == Field::imAddress && unusual_) {
        unusual_->imHandle.reset();
        trimUnusual();
    }
    // A name written later does not change the sort string.
    std::string sort = sortString();
    texts_.set(static_cast<std::size_t>(field), value);
    keepSortString(std::move(sort));
}

void Participant::setTexts(const Texts& texts) {
    if (unusual_) {
        unusual_->imHandle.reset();
        trimUnusual();
    }
    // Read before the texts change, because the sort string may exist only as a join of the old
    // names.
    std::string sort = sortString();
    texts_ = PackedTexts<kFieldCount>(texts);
    keepSortString(std::move(sort));
}

std::string Participant::sortString() const {
    if (sortForm_ == SortForm::stored) return unusual_ ? unusual_->sort : std::string();
    const auto first = texts_.view(static_cast<std::size_t>(Field::firstName));
    const auto last = texts_.view(static_cast<std::size_t>(Field::lastName));
    // The family name leads for familyGiven, otherwise the given name.
    const auto& [lead, follow] = sortForm_ == SortForm::familyGiven ? std::pair{last, first} : std::pair{first, last};
    std::string sort;
    sort.reserve(lead.size() + follow.size());
    sort.append(lead).append(follow);
    return sort;
}

void Participant::setSortString(std::string sortString) { keepSortString(std::move(sortString)); }

// With Anna Meier, "MeierAnna" becomes familyGiven and needs no text of its own. If the family
// name then changes to Kurz, the same string no longer matches "KurzAnna" or "AnnaKurz" and is
// stored in full.
void Participant::keepSortString(std::string sortString) {
    const auto first = texts_.view(static_cast<std::size_t>(Field::firstName));
    const auto last = texts_.view(static_cast<std::size_t>(Field::lastName));
    const auto joins = [&sortString](std::string_view lead, std::string_view follow) {
        // The equal size rules out overlaps: "Anna" starts with "Anna" and ends with "nna", yet is
        // not their join.
        return sortString.size() == lead.size() + follow.size() && sortString.starts_with(lead) &&
               sortString.ends_with(follow);
    };
    if (unusual_) unusual_->sort.clear();
    // When a name is empty both orders give the same text, and this one wins.
    if (joins(last, first)) {
        sortForm_ = SortForm::familyGiven;
    } else if (joins(first, last)) {
        sortForm_ = SortForm::givenFamily;
    } else {
        sortForm_ = SortForm::stored;
        // An empty string needs no storage, as sortString() returns empty for the stored form
        // without Unusual.
        if (!sortString.empty()) unusual().sort = std::move(sortString);
    }
    trimUnusual();
}

void Participant::setIMHandle(const PhoneNumber::Ptr& handle) {
    if (handle && !usualIMHandle(*handle)) {
        // Clears the packed address first. This can free Unusual, so the handle is set only
        // afterwards.
        setText(Field::imAddress, std::nullopt);
        unusual().imHandle = handle;
        return;
    }
    setText(Field::imAddress, handle ? std::optional<std::string_view>(handle->handle) : std::nullopt);
}

PhoneNumber::Ptr Participant::imHandle() const {
    if (unusual_ && unusual_->imHandle) return unusual_->imHandle;
    if (!texts_.has(static_cast<std::size_t>(Field::imAddress))) return nullptr;
    return PhoneNumber::imAdress(std::string(texts_.view(static_cast<std::size_t>(Field::imAddress))),
                                 VelistoHandleLabel::unknown());
}

void Participant::setNumbers(const std::vector<PhoneNumber::Ptr>& numbers) {
    if (auto packed = PackedNumbers::pack(numbers)) {
        packedNumbers_ = std::move(*packed);
        if (unusual_) {
            // An old list left here would win over the packed numbers in phoneNumbers().
            unusual_->numbers = {};
            trimUnusual();
        }
    } else {
        packedNumbers_ = {};
        unusual().numbers = numbers;
    }
}

std::vector<PhoneNumber::Ptr> Participant::phoneNumbers() const {
    // An empty list always packs, so a non-empty one here means that the objects are in use.
    if (unusual_ && !unusual_->numbers.empty()) return unusual_->numbers;
    return packedNumbers_.unpack();
}

bool Participant::hasInternalNumber(std::string_view handle) const {
    if (!unusual_ || unusual_->numbers.empty()) return packedNumbers_.contains(RawLabel::intern, handle);
    // This list may hold null entries, since a null is one of the reasons a list is not packed.
    for (const auto& phone : unusual_->numbers)
        if (phone && phone->label.isSimple(RawLabel::intern) && phone->handle == handle) return true;
    return false;
}

std::string Participant::uniqueIdentifier() const { return kIdentifierPrefix + std::to_string(identifierID_); }

PersonNameComponents Participant::nameComponents() const {
    PersonNameComponents components;
    components.givenName = firstName();
    components.familyName = lastName();
    return components;
}

}  // namespace framework
