/*
 * Converts a favourite between JSON, a plain model and the live object, and edits the live
 * object's phone numbers. fromJson fills a LocalSerializationModel that make turns into a
 * VelistoFavorit; localSerializationModel and toJson lead back out. These conversions walk
 * kTextFields, so that one table ties the JSON keys, the model's members and the text store
 * together. Numbers sit in telefonnummern or, after packNumbers, in a packed block. Edits unpack
 * the block first, while phoneNumbers reads it and leaves it packed.
 */
#include "framework/Contacts/VelistoFavorit.h"

#include <algorithm>
#include <iterator>

#include "JsonFields.h"
#include "framework/Contacts/Kurzwahl.h"

namespace framework {

// The bounds are tested before the cast, since label would turn an out-of-range value into a
// meaningless fixed label without noticing. Negative numbers and numbers above intern give
// nullopt.
std::optional<ServerNumberType> serverNumberTypeFromRawValue(long long raw) noexcept {
    if (raw < 0 || raw > static_cast<long long>(ServerNumberType::intern)) return std::nullopt;
    return static_cast<ServerNumberType>(raw);
}

const std::vector<ServerNumberType>& allServerNumberTypes() {
    // Allocated once and never freed, so the returned reference stays valid even for code that
    // runs during static destruction.
    static const auto* all = [] {
        auto* list = new std::vector<ServerNumberType>;
        for (int i = 0; i <= static_cast<int>(ServerNumberType::intern); ++i) list->push_back(static_cast<ServerNumberType>(i));
        return list;
    }();
    return *all;
}

VelistoHandleLabel label(ServerNumberType type) {
    // unknown has no counterpart among the fixed labels and has to leave before the subtraction.
    // Value 1, for instance, becomes fixed label 0, which is work.
    if (type == ServerNumberType::unknown) return VelistoHandleLabel::unknown();
    // The fixed labels work .. intern are in the same order, one place lower.
    return VelistoHandleLabel::simple(static_cast<RawLabel>(static_cast<int>(type) - 1));
}

namespace {

using TextField = std::optional<std::string> VelistoFavorit::LocalSerializationModel::*;

struct NamedField {
    const char* key;
    TextField field;
};

// Entry n must name the text that has number n in Field, because make and localSerializationModel
// use one index for both sides. Two swapped entries would still compile, but would put each text
// under the other's number.
constexpr NamedField kTextFields[] = {
    {"firstName", &VelistoFavorit::LocalSerializationModel::firstName},
    {"lastName", &VelistoFavorit::LocalSerializationModel::lastName},
    {"displayAs", &VelistoFavorit::LocalSerializationModel::displayAs},
    {"company", &VelistoFavorit::LocalSerializationModel::company},
    {"address1", &VelistoFavorit::LocalSerializationModel::address1},
    {"address2", &VelistoFavorit::LocalSerializationModel::address2},
    {"postalCode", &VelistoFavorit::LocalSerializationModel::postalCode},
    {"city", &VelistoFavorit::LocalSerializationModel::city},
    {"notes", &VelistoFavorit::LocalSerializationModel::notes},
    {"email", &VelistoFavorit::LocalSerializationModel::email},
    {"imContact", &VelistoFavorit::LocalSerializationModel::imContact},
};
// Catches a field added on one side only. It compares counts, so a wrong order passes.
static_assert(std::size(kTextFields) == VelistoFavorit::kFieldCount);

}  // namespace

nlohmann::ordered_json VelistoFavorit::LocalSerializationModel::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["uniqueIdentifier"] = uniqueIdentifier;
    json["art"] = static_cast<int>(art);
    for (const auto& [key, field] : kTextFields) {
        // An absent text leaves its key out instead of writing null; a present but empty text is
        // written as an empty string.
        if (this->*field) json[key] = *(this->*field);
    }
    json["telefonnummern"] = contacts::phoneNumbersJson(telefonnummern);
    return json;
}

platform::Result<VelistoFavorit::LocalSerializationModel> VelistoFavorit::LocalSerializationModel::fromJson(
    const nlohmann::ordered_json& json) {
    contacts::JsonFields fields(json, "favourite");
    if (!fields.isObject()) return platform::Error{0, "favourite: not an object"};
    LocalSerializationModel model;
    model.uniqueIdentifier = fields.text("uniqueIdentifier");
    const std::int64_t art = fields.integer("art");
    // Tested on the wide integer, before the cast to Art could hide a bad value, and only while no
    // earlier failure is recorded.
    if (!fields.failure() && art != 0 && art != 1) fields.fail("art", "is neither 0 nor 1");
    model.art = static_cast<Art>(art);
    for (const auto& [key, field] : kTextFields) model.*field = fields.optionalText(key);
    model.telefonnummern = fields.phoneNumbers("telefonnummern");
    // The reads above run on after a failure, so this one check keeps a partly filled model from
    // being returned.
    if (fields.failure()) return *fields.failure();
    return model;
}

VelistoFavorit::VelistoFavorit(std::string uniqueIdentifier) : uniqueIdentifier_(std::move(uniqueIdentifier)) {
    Texts empty;
    // Every text starts out present and empty. make from a model then replaces the whole set, and
    // a text the model lacks keeps the default entry of Texts.
    empty.fill(std::string_view());
    setTexts(empty);
}

VelistoFavorit::Ptr VelistoFavorit::make(const LocalSerializationModel& model) {
    auto favorit = make(model.uniqueIdentifier);
    favorit->art = model.art;
    Texts texts;
    // kTextFields is in the order of Field.
    for (std::size_t at = 0; at < kFieldCount; ++at) {
        if (const auto& value = model.*kTextFields[at].field) texts[at] = *value;
    }
    favorit->setTexts(texts);
    favorit->telefonnummern = model.telefonnummern;
    // Has to follow setTexts, because the sort string is calculated here.
    favorit->fillNameComponents();
    return favorit;
}

VelistoFavorit::LocalSerializationModel VelistoFavorit::localSerializationModel() const {
    LocalSerializationModel model;
    model.uniqueIdentifier = uniqueIdentifier_;
    model.art = art;
    for (std::size_t at = 0; at < kFieldCount; ++at) model.*kTextFields[at].field = texts_.get(at);
    model.telefonnummern = phoneNumbers();
    return model;
}

PersonNameComponents VelistoFavorit::nameComponents() const {
    PersonNameComponents components;
    // Texts alone are not enough: the components stay empty until fillNameComponents has run.
    if (!named_) return components;
    components.givenName = firstName();
    components.familyName = lastName();
    components.nickname = displayAs();
    return components;
}

void VelistoFavorit::fillNameComponents() {
    named_ = true;
    calculateSortString();
}

// With a packed block the objects are made anew for the call, so a caller's pointer need not match
// a later one for the same number. findNumber allows for this.
std::vector<PhoneNumber::Ptr> VelistoFavorit::phoneNumbers() const {
    if (packedNumbers_.size() == 0) return telefonnummern;
    return packedNumbers_.unpack();
}

// A failed pack leaves the vector as it was. Swapping with a temporary gives up the vector's
// storage, which clear would keep. everPacked_ stays true after unpacking, as callers may still
// hold objects read from the block.
void VelistoFavorit::packNumbers() {
    if (telefonnummern.empty()) return;
    auto packed = PackedNumbers::pack(telefonnummern);
    if (!packed) return;
    packedNumbers_ = std::move(*packed);
    everPacked_ = true;
    std::vector<PhoneNumber::Ptr>().swap(telefonnummern);
}

void VelistoFavorit::unpackNumbers() {
    if (packedNumbers_.size() == 0) return;
    telefonnummern = packedNumbers_.unpack();
    packedNumbers_ = PackedNumbers();
}

std::vector<PhoneNumber::Ptr>::iterator VelistoFavorit::findNumber(const PhoneNumber::Ptr& number) {
    unpackNumbers();
    const auto found = std::find(telefonnummern.begin(), telefonnummern.end(), number);
    // Identity decides first. Equal values count only if the numbers were packed at some time;
    // otherwise another object with the same values is not found.
    if (found != telefonnummern.end() || !everPacked_ || !number) return found;
    // The caller may have read the number from the packed block, as an
    // object made then, before this or an earlier operation unpacked them:
    // the same values name it.
    return std::find_if(telefonnummern.begin(), telefonnummern.end(), [&](const PhoneNumber::Ptr& candidate) {
        return candidate->handle == number->handle && candidate->label == number->label &&
               candidate->type == number->type && candidate->isDefault == number->isDefault;
    });
}

// Puts a new object in place of each other default number, so whoever holds the old object sees no
// change. Elements are assigned in place, which keeps the iterator held by update valid.
void VelistoFavorit::clearOtherDefaults(const PhoneNumber* keep) {
    for (auto& number : telefonnummern) {
        if (number.get() == keep || !number->isDefault) continue;
        number = PhoneNumber::phone(number->handle, number->label);
    }
}

void VelistoFavorit::addNumber(std::string handle, VelistoHandleLabel type, bool isDefault) {
    unpackNumbers();
    if (isDefault) clearOtherDefaults(nullptr);
    auto number = PhoneNumber::phone(std::move(handle), std::move(type));
    number->isDefault = isDefault;
    telefonnummern.push_back(std::move(number));
}

void VelistoFavorit::update(const PhoneNumber::Ptr& number, std::string handle, VelistoHandleLabel type, bool isDefault) {
    const auto found = findNumber(number);
    // The number being edited is spared, since its slot is overwritten below anyway.
    if (isDefault) clearOtherDefaults(found != telefonnummern.end() ? found->get() : number.get());
    auto replacement = PhoneNumber::phone(std::move(handle), std::move(type));
    replacement->isDefault = isDefault;
    if (found != telefonnummern.end()) {
        *found = std::move(replacement);
    } else {
        // A number that is no longer in the list is added with its new values, whereas
        // deleteNumber does nothing in that case.
        telefonnummern.push_back(std::move(replacement));
    }
}

void VelistoFavorit::deleteNumber(const PhoneNumber::Ptr& number) {
    const auto found = findNumber(number);
    if (found != telefonnummern.end()) telefonnummern.erase(found);
}

PhoneNumber::Ptr VelistoFavorit::storedIMHandle() {
    const auto address = texts_.view(static_cast<std::size_t>(Field::imContact));
    // A text without '@' yields no handle, and neither does an empty one.
    if (address.find('@') == std::string_view::npos) return nullptr;
    return PhoneNumber::imAdress(std::string(address), VelistoHandleLabel::unknown());
}

}  // namespace framework
