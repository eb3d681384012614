/*
 * Keeps a speed-dial key's texts packed in one block, converts keys to and from JSON through
 * LocalSerializationModel, and orders lists of keys by buttonID. An estimated full number equal to
 * the number is not stored twice: fullIsNumber_ stands for it, so the setters of either text must
 * keep flag and slot in step. Changes of the name are followed by calculateSortString().
 * Reordering moves the ids between the shared key objects and returns a newly sorted list. The
 * linked contact is looked up on first use and then remembered.
 */
#include "framework/Contacts/Kurzwahl.h"

#include <algorithm>

#include "../UserDefaults/FrameworkLog.h"
#include "JsonFields.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/LocalContact.h"
#include "framework/Contacts/VelistoFavorit.h"

namespace framework {

std::optional<QVRKurzwahlPhoneState> kurzwahlPhoneStateFromRawValue(long long raw) noexcept {
    // Only 0 to 3 are accepted; the check must come before the cast, which would let any number
    // through.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<QVRKurzwahlPhoneState>(raw);
}

namespace {

// A key always has a name; the empty one is kept as absent, so a key
// without a name and texts holds no block.
std::optional<std::string_view> nameText(std::string_view name) {
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

nlohmann::ordered_json Kurzwahl::LocalSerializationModel::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["buttonID"] = buttonID;
    json["name"] = name;
    // Absent texts are left out rather than written as null; fromJson() reads both as absent.
    if (estimatedFullNumber) json["estimatedFullNumber"] = *estimatedFullNumber;
    json["number"] = number;
    json["isIntern"] = isIntern;
    json["dialNow"] = dialNow;
    if (estimatedEmail) json["estimatedEmail"] = *estimatedEmail;
    if (imAddress) json["imAddress"] = *imAddress;
    return json;
}

platform::Result<Kurzwahl::LocalSerializationModel> Kurzwahl::LocalSerializationModel::fromJson(
    const nlohmann::ordered_json& json) {
    contacts::JsonFields fields(json, "speed-dial key");
    // Checked first, so that a wrong kind of value is reported as such and not as a missing
    // buttonID.
    if (!fields.isObject()) return platform::Error{0, "speed-dial key: not an object"};
    LocalSerializationModel model;
    model.buttonID = fields.integer("buttonID");
    model.name = fields.text("name");
    model.estimatedFullNumber = fields.optionalText("estimatedFullNumber");
    model.number = fields.text("number");
    model.isIntern = fields.flag("isIntern");
    model.dialNow = fields.flag("dialNow");
    model.estimatedEmail = fields.optionalText("estimatedEmail");
    model.imAddress = fields.optionalText("imAddress");
    // The reads above go on after a problem, and the error returned is the first in their order.
    // The half-filled model is dropped.
    if (fields.failure()) return *fields.failure();
    return model;
}

Kurzwahl::Kurzwahl() { calculateSortString(); }

Kurzwahl::Ptr Kurzwahl::make(const LocalSerializationModel& model) {
    auto key = make();
    key->buttonID = model.buttonID;
    // One block for the five texts, not one made per text.
    const auto view = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
        if (!text) return std::nullopt;
        return std::string_view(*text);
    };
    // An absent estimated full number never equals the number, not even an empty one, so the flag
    // stays false and absence is kept.
    key->fullIsNumber_ = model.estimatedFullNumber == model.number;
    // The five texts must stand in the order of the slot constants, the estimated full number
    // first and the number last. The views point into `model`, which lives through the call.
    key->texts_ = PackedTexts<5>({key->fullIsNumber_ ? std::nullopt : view(model.estimatedFullNumber),
                                  view(model.estimatedEmail), view(model.imAddress), nameText(model.name),
                                  std::string_view(model.number)});
    key->isIntern = model.isIntern;
    key->dialNow = model.dialNow;
    // The constructor's sort string was made before the name was there, so it is calculated again.
    key->calculateSortString();
    return key;
}

Kurzwahl::LocalSerializationModel Kurzwahl::localSerializationModel() const {
    // The values are matched to the model's fields by position, so a field added or moved there
    // must be added or moved here.
    return {buttonID, name(), estimatedFullNumber(), number(), isIntern, dialNow, estimatedEmail(), imAddress()};
}

void Kurzwahl::setName(std::string name) {
    texts_.set(kName, nameText(name));
    calculateSortString();
}

void Kurzwahl::setNumber(std::string_view number) {
    auto texts = texts_.all();
    // The estimated full number the old number stood for stays as it was.
    if (fullIsNumber_) texts[kEstimatedFullNumber] = texts[kNumber].value_or(std::string_view());
    texts[kNumber] = number;
    // Compared afresh, as the new number may equal the estimated one; the slot is then emptied and
    // the flag stands for it again.
    fullIsNumber_ = texts[kEstimatedFullNumber] == number;
    if (fullIsNumber_) texts[kEstimatedFullNumber] = std::nullopt;
    texts_ = PackedTexts<5>(texts);
}

void Kurzwahl::setEstimatedFullNumber(std::optional<std::string_view> value) {
    // The flag must be set before the slot is written, because it decides whether the text is
    // stored at all. An absent value clears both.
    fullIsNumber_ = value && *value == texts_.view(kNumber);
    texts_.set(kEstimatedFullNumber, fullIsNumber_ ? std::nullopt : value);
}

void Kurzwahl::setSortString(std::string sortString) {
    // A sort string equal to the name is kept as a flag, without a copy of its own. An empty one
    // leaves the flag false and nothing stored.
    sortIsName_ = texts_.has(kName) && sortString == texts_.view(kName);
    if (sortIsName_ || sortString.empty())
        storedSort_.reset();
    else
        storedSort_ = std::make_unique<std::string>(std::move(sortString));
}

void Kurzwahl::markAsRemoved() {
    texts_.set(kName, std::nullopt);
    // The number becomes empty, not absent. If it also stood for the estimated full number,
    // setNumber() keeps the old text there; the button id, the e-mail and the chat address are not
    // touched.
    setNumber({});
    calculateSortString();
}

// Button 3 with number "4711" gives "Kzw3kzw4711". The identifier therefore changes when the
// number is edited or reorder() gives the key another id.
std::string Kurzwahl::uniqueIdentifier() const { return "Kzw" + std::to_string(buttonID) + "kzw" + std::string(texts_.view(kNumber)); }

PersonNameComponents Kurzwahl::nameComponents() const {
    PersonNameComponents components;
    components.nickname = name();
    return components;
}

std::vector<PhoneNumber::Ptr> Kurzwahl::phoneNumbers() const {
    const auto number = texts_.view(kNumber);
    // A key that is not internal offers its number alone, and its estimated full number is not
    // used.
    if (!isIntern) return {PhoneNumber::phone(std::string(number), VelistoHandleLabel::simple(RawLabel::main))};
    std::vector<PhoneNumber::Ptr> numbers{
        PhoneNumber::phone(std::string(number), VelistoHandleLabel::simple(RawLabel::intern))};
    const auto external = texts_.view(kEstimatedFullNumber);
    // The external number is added only when it differs from the internal one, so the same number
    // is not listed twice.
    if (!fullIsNumber_ && !external.empty() && external != number) {
        numbers.push_back(PhoneNumber::phone(std::string(external), VelistoHandleLabel::simple(RawLabel::external)));
    }
    return numbers;
}

PhoneNumber::Ptr Kurzwahl::storedIMHandle() {
    const auto address = texts_.view(kIMAddress);
    // A stored address without an @ is not offered as a handle; the caller gets null.
    if (address.find('@') == std::string_view::npos) return nullptr;
    return PhoneNumber::imAdress(std::string(address), VelistoHandleLabel::unknown());
}

std::int64_t generateNewButtonId(const std::vector<Kurzwahl::Ptr>& keys) {
    if (keys.empty()) return 1;
    // The largest id, not the last key's: an unsorted list must not hand out
    // a taken id (for a sorted list the two are the same).
    std::int64_t highest = keys.front()->buttonID;
    for (const auto& key : keys) highest = std::max(highest, key->buttonID);
    if (highest < 1) return 1;
    // The lowest free id is taken, so gaps are filled: 1, 2, 4 gives 3, and 1, 2, 3 gives 4. A gap
    // turns up after at most one candidate more than there are keys.
    for (std::int64_t candidate = 1; candidate <= highest; ++candidate) {
        if (std::none_of(keys.begin(), keys.end(), [&](const auto& key) { return key->buttonID == candidate; })) {
            return candidate;
        }
    }
    return highest + 1;
}

std::vector<Kurzwahl::Ptr> sortedByButtonID(const std::vector<Kurzwahl::Ptr>& keys) {
    auto sorted = keys;
    // Stable, so keys with equal ids keep their order. Only the pointers are copied; the keys are
    // shared with the list passed in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->buttonID < b->buttonID; });
    return sorted;
}

namespace {

// [(1, "Ann"), (2, "Bob")]
std::string describe(const std::vector<Kurzwahl::Ptr>& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) text += ", ";
        text += "(" + std::to_string(keys[i]->buttonID) + ", \"" + keys[i]->displayName() + "\")";
    }
    return text + "]";
}

void traceForTestAccounts(const std::vector<Kurzwahl::Ptr>& keys, const qvlogging::LogSource& source) {
    const auto environment = ContactEnvironment::current();
    // Must return here, since every user name begins with an empty prefix and the list would be
    // traced for everyone.
    if (environment->testAccountPrefix.empty()) return;
    const auto user = environment->chatUserName();
    if (!user || user->rfind(environment->testAccountPrefix, 0) != 0) return;
    detail::frameworkLog().info([&] { return "KurzwahlListViewModel: " + describe(keys); }, source);
}

}  // namespace

std::vector<Kurzwahl::Ptr> reorder(const std::vector<Kurzwahl::Ptr>& keys, std::size_t source, std::size_t destination) {
    const auto location = std::source_location::current();
    const qvlogging::LogSource here("reorder(at:to:)", location.file_name(), location.line());
    auto& log = detail::frameworkLog();
    // An empty list refuses every position. The list then goes back as it came, with no id
    // changed.
    if (source >= keys.size() || destination >= keys.size()) {
        log.error([&] {
            return "KurzwahlListViewModel: reorder refused, position " + std::to_string(source) + " or " +
                   std::to_string(destination) + " is outside the list of " + std::to_string(keys.size());
        }, here);
        return keys;
    }
    // Read before the loop, whose first step overwrites the destination's id.
    const std::int64_t target = keys[destination]->buttonID;
    traceForTestAccounts(keys, here);
    log.info("KurzwahlListViewModel: Do Reorder", here);
    if (source != destination) {
        // Walks from the destination back to the source, so each id is read before it is
        // overwritten. With A, B, C holding 1, 2, 3 and a move from 0 to 2, C gets 2, B gets 1 and
        // A then 3, which sorts as B, C, A. The set of ids stays the same, gaps included.
        const std::ptrdiff_t step = source < destination ? -1 : 1;
        for (auto i = static_cast<std::ptrdiff_t>(destination); i != static_cast<std::ptrdiff_t>(source); i += step) {
            keys[static_cast<std::size_t>(i)]->buttonID = keys[static_cast<std::size_t>(i + step)]->buttonID;
            log.info([&] {
                const auto& key = keys[static_cast<std::size_t>(i)];
                return "QVRKurzwahl reorder: " + std::to_string(key->buttonID) + " " + key->name();
            }, here);
        }
    }
    // With equal positions this gives the key back its own id. The change is made in the shared
    // objects, so every holder of these keys sees the new ids.
    keys[source]->buttonID = target;
    log.info([&] { return "with sourceIndex reorder: " + std::to_string(target) + " " + keys[source]->name(); }, here);
    auto sorted = sortedByButtonID(keys);
    traceForTestAccounts(sorted, here);
    return sorted;
}

}  // namespace framework

namespace framework {

std::shared_ptr<Contact> Kurzwahl::contact() {
    // linked_ is separate from the pointer so that a lookup that found nothing is remembered too
    // and not run again.
    if (linked_) return linkedContact_;
    const auto environment = ContactEnvironment::current();
    std::shared_ptr<Contact> found =
        environment->contactOfKurzwahl ? environment->contactOfKurzwahl(*this) : nullptr;
    if (auto favorit = std::dynamic_pointer_cast<VelistoFavorit>(found)) {
        // The way back is a weak pointer, because the key itself holds the contact strongly and
        // two strong ones would keep both alive. If several keys find the same contact, the last
        // one looked up is kept.
        favorit->lastLinkedKurzwahl = weak_from_this();
    } else if (auto local = std::dynamic_pointer_cast<LocalContact>(found)) {
        local->lastLinkedKurzwahl = weak_from_this();
    }
    linkedContact_ = found;
    // Set only after the lookup has returned, so one that throws is tried again on the next call.
    linked_ = true;
    return found;
}

}  // namespace framework
