/*
 * Builds call entries from two sources, the PBX's call history and the locally stored model, and
 * converts them back to that model and its JSON. Both factories end in the one constructor, which
 * derives the phone handle and, when none is supplied, the display number. The contact belonging
 * to an entry is not part of the stored data: it is resolved on first request, remembered under
 * shownMutex_, and can be dropped to force a new lookup.
 */
#include "app/Models/CallItem.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "QVLogging/Logger.h"
#include "app/Models/PersonNameComponentsFormatter.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/L10n/L10n.h"
#include "framework/Contacts/NumberFormatter.h"
#include "platform/Utf8.h"

namespace app {

namespace {
// Internal numbers are shown as they are; only the others go through the formatter.
std::string callItemDisplayNumber(const std::string& number) {
    if (framework::ContactMappingService::shared().isInternal(number)) return number;
    return framework::NumberFormatter::prettyPrintedNumber(number);
}
}  // namespace

// Inside the initialisers, `displayNumber` means the parameter. A supplied text is taken over
// unchanged, as happens for a stored entry that has one; otherwise it is worked out from `number`,
// which is why that argument is passed by reference and never moved from.
CallItem::CallItem(std::string id, Status status, std::string name, double duration, const std::string& number,
                   Clock::time_point callDate, std::optional<std::string> jabberID,
                   std::optional<std::string> jabberName, bool enumCall, bool privateCall, bool read,
                   std::optional<std::string> displayNumber)
    : id(std::move(id)),
      status(status),
      name(std::move(name)),
      duration(duration),
      phoneNumber(framework::PhoneNumber::phone(number, framework::VelistoHandleLabel::unknown())),
      displayNumber(displayNumber ? std::move(*displayNumber) : callItemDisplayNumber(number)),
      callDate(callDate),
      jabberID(std::move(jabberID)),
      jabberName(std::move(jabberName)),
      enumCall(enumCall),
      privateCall(privateCall),
      read_(read) {}

// The text carries no zone and is read as UTC. The length and separators are checked first, so the
// fixed offsets used below are all within the string.
std::optional<CallItem::Clock::time_point> CallItem::parseServerDate(const std::string& text) {
    // yyyy-MM-ddTHH:mm:ss, exactly 19 characters.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    // Accepts digits only, so signs and blanks fail. With at most four digits the int can't
    // overflow.
    auto number = [&text](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t index = at; index < at + length; ++index) {
            if (text[index] < '0' || text[index] > '9') return std::nullopt;
            value = value * 10 + (text[index] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // The calendar check catches dates whose digits are fine but which don't exist:
    // "2023-02-29T10:00:00" is refused, as is a leap second written as 60.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

// Decodes %XX sequences and leaves everything else alone, including '+'. "M%C3%BCller" becomes
// "Müller", while "100%" gives none.
std::optional<std::string> CallItem::percentDecoded(const std::string& text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded += text[index];
            continue;
        }
        // Both hex digits must exist. In "a%41" the percent sign is at 1 and 1 + 2 is below the
        // size 4, so it decodes to "aA"; "a%4" has size 3 and fails.
        if (index + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[index + 1]);
        const int low = hexValue(text[index + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own increment steps past the percent sign's position.
        index += 2;
    }
    // The decoded bytes must be well-formed UTF-8.
    if (!platform::isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

// Returns null when the date can't be parsed, so callers must check the result. Every other odd
// field has a fallback.
CallItem::Ptr CallItem::fromCallHistory(const velisto::CallHistoryResponseDTO& callHistory, qvlogging::Logger& log) {
    const auto date = parseServerDate(callHistory.date);
    if (!date) {
        log.errorLC("Error in Parsing Date Provided by Server: " + callHistory.date);
        return nullptr;
    }
    std::string name;
    if (!callHistory.name.empty()) {
        // A name that isn't valid percent-encoding is kept as received: "50% Rabatt" fails to
        // decode because a blank follows the sign. An empty name is replaced by the number, or by
        // the localised unknown text when that is empty too.
        name = percentDecoded(callHistory.name).value_or(callHistory.name);
    } else {
        name = callHistory.number.empty() ? framework::L10n::unknown() : callHistory.number;
    }
    Status status = Status::unknown;
    switch (callHistory.status) {
        case velisto::CallHistoryStatusModel::outgoing: status = Status::outgoing; break;
        case velisto::CallHistoryStatusModel::incomingMissed: status = Status::missed; break;
        case velisto::CallHistoryStatusModel::incomingReceived: status = Status::incoming; break;
        // A forbidden outgoing call is folded into unknown, so the entry no longer tells the two
        // apart.
        case velisto::CallHistoryStatusModel::outgoingForbidden:
        case velisto::CallHistoryStatusModel::unknown: status = Status::unknown; break;
    }
    return std::make_shared<CallItem>(std::to_string(callHistory.callerHistoryID), status, std::move(name),
                                      static_cast<double>(callHistory.duration), callHistory.number, *date,
                                      callHistory.jabberID, callHistory.jabberName, callHistory.enumCall,
                                      callHistory.privateCall, callHistory.read);
}

// Gives the id as a number only if the whole text is one that fits 64 bits: "42" and "+42" give
// 42, "-7" gives -7, and "42a", "+" or an empty id give none.
std::optional<std::int64_t> CallItem::serverID() const {
    if (id.empty()) return std::nullopt;
    const char* begin = id.data();
    const char* end = id.data() + id.size();
    // std::from_chars doesn't accept a leading plus, so it is skipped by hand.
    if (*begin == '+') ++begin;
    std::int64_t value = 0;
    auto [rest, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || rest != end || begin == end) return std::nullopt;
    return value;
}

const char* CallItem::statusName(Status status) {
    switch (status) {
        case Status::incoming: return "incoming";
        case Status::outgoing: return "outgoing";
        case Status::missed: return "missed";
        case Status::unknown: return "unknown";
    }
    return "unknown";
}

// Compares the entry's data, not its identity. The remembered contact is left out, so resolving or
// forgetting it doesn't make two entries differ.
bool CallItem::sameEntry(const CallItem& other) const {
    if (this == &other) return true;
    // A talk time the PBX does not know is the same unknown on both sides.
    const bool sameDuration = duration == other.duration || (std::isnan(duration) && std::isnan(other.duration));
    return id == other.id && status == other.status && sameDuration && callDate == other.callDate &&
           name == other.name && phoneNumber->handle == other.phoneNumber->handle &&
           phoneNumber->type == other.phoneNumber->type && displayNumber == other.displayNumber &&
           jabberID == other.jabberID && jabberName == other.jabberName && enumCall == other.enumCall &&
           privateCall == other.privateCall && read() == other.read();
}

std::string CallItem::description() const {
    const std::time_t seconds = Clock::to_time_t(callDate);
    std::tm parts{};
    // gmtime_r fills the caller's buffer, where gmtime would share a static one between threads.
    // Its UTC result matches the fixed "+0000" in the format.
    gmtime_r(&seconds, &parts);
    char date[40] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return "<CallItem " + phoneNumber->handle + " " + date + " " + statusName(status) + ">";
}

// Resolves afresh on each call and replaces the remembered contact, whereas contact() reuses what
// is there.
std::shared_ptr<framework::Contact> CallItem::makeContact() { return resolveShownContact()->contact; }

std::shared_ptr<framework::Contact> CallItem::contact() const { return shownContact()->contact; }

// The inner scope releases the mutex before resolving, because resolveShownContact() locks it
// again itself. Two threads may therefore both resolve; each gets a usable result, and the one
// stored last is remembered.
std::shared_ptr<const CallItem::ShownContact> CallItem::shownContact() const {
    {
        std::lock_guard lock(shownMutex_);
        if (shown_) return shown_;
    }
    return resolveShownContact();
}

// The contact lookup and the label lookup run without the lock, which is held only to store the
// finished result. Contact and label are kept as one immutable object, so a reader never sees the
// label of one lookup beside the contact of another.
std::shared_ptr<const CallItem::ShownContact> CallItem::resolveShownContact() const {
    EntryContactStore::Handles handles;
    if (phoneNumber->type == framework::ContactHandleType::phoneNumber) {
        handles.phone.push_back(phoneNumber->handle);
    } else {
        handles.chat.push_back(phoneNumber->handle);
    }
    handles.fallbackName = PersonNameComponentsFormatter::forDefaultUser(name);
    auto contact = contactStore_.makeContact(handles);
    // The label must be fetched before the contact is moved into the result on the next line.
    auto label = contact->getLabelValueForNumber(phoneNumber->handle);
    auto shown = std::make_shared<const ShownContact>(ShownContact{std::move(contact), std::move(label)});
    std::lock_guard lock(shownMutex_);
    shown_ = shown;
    return shown;
}

// The next request resolves again. Results already handed out stay alive through their shared
// pointers.
void CallItem::forgetShownContact() {
    std::lock_guard lock(shownMutex_);
    shown_.reset();
}

CallItem::LocalSerializationModel CallItem::localSerializationModel() const {
    LocalSerializationModel model;
    model.id = id;
    model.datum = callDate;
    model.name = name;
    model.telefonNummer = phoneNumber->handle;
    // The two status enumerations carry the same cases in the same order.
    static constexpr LocalSerializationModel::Status kStatusByPosition[] = {
        LocalSerializationModel::Status::incoming, LocalSerializationModel::Status::outgoing,
        LocalSerializationModel::Status::missed, LocalSerializationModel::Status::unknown};
    // The item's status is used as an index, so its cases must count up from zero in the table's
    // order. A new case needs a table entry as well.
    model.anrufArt = kStatusByPosition[static_cast<int>(status)];
    model.duration = duration;
    model.jabberID = jabberID;
    model.jabberName = jabberName;
    model.enumCall = enumCall;
    model.privateCall = privateCall;
    model.read = read();
    model.displayNumber = displayNumber;
    return model;
}

// A missing duration becomes 0.0, so converting the item back yields a model with a duration of 0,
// not one without. A missing display number is computed again by the constructor.
CallItem::Ptr CallItem::make(const LocalSerializationModel& model) {
    Status status = Status::unknown;
    switch (model.anrufArt) {
        case LocalSerializationModel::Status::incoming: status = Status::incoming; break;
        case LocalSerializationModel::Status::outgoing: status = Status::outgoing; break;
        case LocalSerializationModel::Status::missed: status = Status::missed; break;
        case LocalSerializationModel::Status::unknown: status = Status::unknown; break;
    }
    return std::make_shared<CallItem>(model.id, status, model.name, model.duration.value_or(0.0), model.telefonNummer,
                                      model.datum, model.jabberID, model.jabberName, model.enumCall, model.privateCall,
                                      model.read, model.displayNumber);
}

// Optional values that are absent leave their key out, which fromJson() reads back as none. Keys
// and value types here must stay in step with that method.
nlohmann::ordered_json CallItem::LocalSerializationModel::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    json["datum"] = cacheSecondsSinceReference(datum);
    json["name"] = name;
    json["telefonNummer"] = telefonNummer;
    json["anrufArt"] = static_cast<int>(anrufArt);
    if (duration) json["duration"] = *duration;
    if (jabberID) json["jabberID"] = *jabberID;
    if (jabberName) json["jabberName"] = *jabberName;
    json["enumCall"] = enumCall;
    json["privateCall"] = privateCall;
    json["read"] = read;
    if (displayNumber) json["displayNumber"] = *displayNumber;
    return json;
}

// Stops at the first bad field and returns an error naming its key; no partly filled model gets
// out. Keys it doesn't know are ignored.
platform::Result<CallItem::LocalSerializationModel> CallItem::LocalSerializationModel::fromJson(
    const nlohmann::ordered_json& json) {
    auto fail = [](const char* key) { return platform::Error{EINVAL, std::string("anruf: bad or missing \"") + key + "\""}; };
    if (!json.is_object()) return platform::Error{EINVAL, "anruf: not an object"};
    LocalSerializationModel model;
    auto text = [&](const char* key, std::string& into) {
        auto found = json.find(key);
        if (found == json.end() || !found->is_string()) return false;
        into = found->get<std::string>();
        return true;
    };
    auto flag = [&](const char* key, bool& into) {
        auto found = json.find(key);
        if (found == json.end() || !found->is_boolean()) return false;
        into = found->get<bool>();
        return true;
    };
    // Absent and null both count as none and succeed, but a value of another type still fails the
    // whole model.
    auto optionalText = [&](const char* key, std::optional<std::string>& into) {
        auto found = json.find(key);
        if (found == json.end() || found->is_null()) return true;
        if (!found->is_string()) return false;
        into = found->get<std::string>();
        return true;
    };
    if (!text("id", model.id)) return fail("id");
    auto datum = json.find("datum");
    // The order matters: the type is tested before the number is read, and the range before the
    // conversion below.
    if (datum == json.end() || !datum->is_number() || !cacheDateInRange(datum->get<double>())) return fail("datum");
    model.datum = cacheDateFromReference(datum->get<double>());
    if (!text("name", model.name)) return fail("name");
    if (!text("telefonNummer", model.telefonNummer)) return fail("telefonNummer");
    auto art = json.find("anrufArt");
    if (art == json.end() || !art->is_number_integer()) return fail("anrufArt");
    // These are the stored numbers, not positions in the enum. Changing one makes existing entries
    // unreadable or changes their meaning; a 0 or 3 is refused.
    switch (art->get<std::int64_t>()) {
        case 4: model.anrufArt = Status::incoming; break;
        case 1: model.anrufArt = Status::outgoing; break;
        case 2: model.anrufArt = Status::missed; break;
        case -1: model.anrufArt = Status::unknown; break;
        default: return fail("anrufArt");
    }
    if (auto found = json.find("duration"); found != json.end() && !found->is_null()) {
        if (!found->is_number()) return fail("duration");
        model.duration = found->get<double>();
    }
    if (!optionalText("jabberID", model.jabberID)) return fail("jabberID");
    if (!optionalText("jabberName", model.jabberName)) return fail("jabberName");
    if (!flag("enumCall", model.enumCall)) return fail("enumCall");
    if (!flag("privateCall", model.privateCall)) return fail("privateCall");
    if (!flag("read", model.read)) return fail("read");
    if (!optionalText("displayNumber", model.displayNumber)) return fail("displayNumber");
    return model;
}

}  // namespace app
