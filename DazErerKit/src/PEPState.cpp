/*
 * Holds the presence texts of the process and converts presence states between their in-memory
 * form, numbers and JSON. A state without its own text falls back to the shared texts, which sit
 * behind one mutex. Encoding goes through the ordered helpers, so that the JSON values and the
 * JSON text come from the same source. Decoding works from the outer object inwards and returns
 * the first error it meets. How dates look in JSON is left to the DateCoding that the caller
 * passes in.
 */
#include "DazErerKit/PEPState.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <mutex>

#include "DazErerKit/DecodingError.h"

namespace dazererkit {

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double kReferenceDateOffset = 978307200.0;

// A missing or null member is a valid "no end date", while a member that the coding cannot read is
// an error. The two must stay apart, or a broken date would pass for an unlimited state.
KitResult<std::optional<ChatDate>> decodeValidUntil(const nlohmann::json& object, const DateCoding& dates)
{
    const auto it = object.find("validUntil");
    if (it == object.end() || it->is_null()) return std::optional<ChatDate>{};
    auto date = dates.decode(*it);
    if (!date) return decodingError(DecodingErrorCode::typeMismatch, "validUntil");
    return std::optional<ChatDate>(*date);
}

// Tells a missing key from one with the wrong type, and hands back a copy of the member. On
// success the value is known to be an object, which the decoders below rely on.
KitResult<nlohmann::json> objectMember(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end()) return decodingError(DecodingErrorCode::keyNotFound, key);
    if (!it->is_object()) return decodingError(DecodingErrorCode::typeMismatch, key);
    return *it;
}

// The initial texts apply until an update replaces them. Read and write the fields only with the
// mutex held, as the two helpers below do.
struct PresenceTexts {
    std::mutex mutex;
    std::string online = "online";
    std::string away = "away";
    std::string dnd = "dnd";
    std::string unknown = "unknownMessage";
};

// Created on the first call, so it does not depend on the order in which static objects of other
// files are set up.
PresenceTexts& presenceTexts()
{
    static PresenceTexts texts;
    return texts;
}

// The member pointer picks the text, so one function serves all four. The copy is made while the
// lock is held, and the caller keeps no reference into the shared state.
std::string readPresenceText(std::string PresenceTexts::*field)
{
    auto& texts = presenceTexts();
    std::lock_guard lock(texts.mutex);
    return texts.*field;
}

void writePresenceText(std::string PresenceTexts::*field, std::string value)
{
    auto& texts = presenceTexts();
    std::lock_guard lock(texts.mutex);
    texts.*field = std::move(value);
}

// Canonical equivalence: equal after NFC normalisation. Texts that are not
// valid UTF-8 compare byte for byte.
bool canonicallyEqual(const std::string& a, const std::string& b)
{
    // Equal bytes need no normalisation, so the common case does not reach ICU.
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return false;
    const icu::UnicodeString na = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    // An "é" stored as one code point and an "e" followed by a combining acute accent differ in
    // bytes but have the same NFC form, so they count as equal.
    const icu::UnicodeString nb = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    if (U_FAILURE(status)) return false;
    return na == nb;
}

}  // namespace

// Each text is written under its own lock, so a reader in between can see some texts new and
// others still old.
void DazErerLocalization::update(std::string onlineMessage, std::string awayMessage, std::string dndMessage,
                                 std::string unknownMessage)
{
    updateOnlineMessage(std::move(onlineMessage));
    updateAwayMessage(std::move(awayMessage));
    updateDndMessage(std::move(dndMessage));
    updateUnknownMessage(std::move(unknownMessage));
}
void DazErerLocalization::updateOnlineMessage(std::string text) { writePresenceText(&PresenceTexts::online, std::move(text)); }
void DazErerLocalization::updateAwayMessage(std::string text) { writePresenceText(&PresenceTexts::away, std::move(text)); }
void DazErerLocalization::updateDndMessage(std::string text) { writePresenceText(&PresenceTexts::dnd, std::move(text)); }
void DazErerLocalization::updateUnknownMessage(std::string text) { writePresenceText(&PresenceTexts::unknown, std::move(text)); }
std::string DazErerLocalization::onlineMessage() { return readPresenceText(&PresenceTexts::online); }
std::string DazErerLocalization::awayMessage() { return readPresenceText(&PresenceTexts::away); }
std::string DazErerLocalization::dndMessage() { return readPresenceText(&PresenceTexts::dnd); }
std::string DazErerLocalization::unknownMessage() { return readPresenceText(&PresenceTexts::unknown); }

// The state's own text wins, even when it is empty; the shared text is used only when there is
// none. An unknown state gives an empty text, not the shared unknown text that globalPEPStateTitle
// shows.
std::string PEPState::message() const
{
    switch (kind) {
    case Kind::online: return text ? *text : DazErerLocalization::onlineMessage();
    case Kind::away: return text ? *text : DazErerLocalization::awayMessage();
    case Kind::dnd: return text ? *text : DazErerLocalization::dndMessage();
    case Kind::unknown: return "";
    }
    return "";
}

// Compares what is stored, not what is displayed. An online state without a text differs from one
// with the text "online", though message() may return the same for both. For unknown states the
// text is ignored.
bool PEPState::operator==(const PEPState& other) const
{
    if (kind != other.kind) return false;
    if (kind == Kind::unknown) return true;
    if (text.has_value() != other.text.has_value()) return false;
    return !text || canonicallyEqual(*text, *other.text);
}

// Writes dates as seconds since the start of 2001: one minute past it is 978307260 seconds since
// 1970 and is written as 60. Decoding adds the offset again. The object is built once and shared
// by all callers.
const DateCoding& referenceDateCoding()
{
    static const DateCoding coding{
        [](ChatDate date) {
            const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
            return nlohmann::json(seconds - kReferenceDateOffset);
        },
        [](const nlohmann::json& value) -> std::optional<ChatDate> {
            // Anything but a number gives no date, which decodeValidUntil turns into a type
            // mismatch.
            if (!value.is_number()) return std::nullopt;
            const double seconds = value.get<double>() + kReferenceDateOffset;
            return ChatDate(std::chrono::duration_cast<ChatDate::duration>(std::chrono::duration<double>(seconds)));
        }};
    return coding;
}

// These numbers must match the cases in fromGlobal and globalPEPStateTitle, since the encoded
// state is read back through fromGlobal.
int PEPState::globalPEPState() const
{
    switch (kind) {
    case Kind::online: return 1;
    case Kind::away: return 2;
    case Kind::dnd: return 3;
    case Kind::unknown: return 0;
    }
    return 0;
}

// Unlike message(), this does not fall back to the shared texts, so an absent text stays absent
// when the state is encoded. An unknown state gives an empty text rather than none.
std::optional<std::string> PEPState::messageOrNil() const
{
    if (kind == Kind::unknown) return std::string();
    return text;
}

PEPState PEPState::fromGlobal(int64_t number, std::optional<std::string> message)
{
    switch (number) {
    case 1: return {Kind::online, std::move(message)};
    case 2: return {Kind::away, std::move(message)};
    case 3: return {Kind::dnd, std::move(message)};
    // Any other number gives a default state, and the message that came with it is dropped.
    default: return {};
    }
}

namespace {

nlohmann::ordered_json orderedPEPState(const PEPState& state)
{
    const auto text = state.messageOrNil();
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["state"] = state.globalPEPState();
    // The key is written even without a text, then with null; validUntil in the helpers below is
    // left out instead when it has no value.
    json["message"] = text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
    return json;
}

nlohmann::ordered_json orderedOnPhone(const PEPOnPhone& onPhone, const DateCoding& dates)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["isOnPhone"] = static_cast<int64_t>(onPhone.isOnPhone);
    if (onPhone.validUntil) json["validUntil"] = nlohmann::ordered_json(dates.encode(*onPhone.validUntil));
    return json;
}

nlohmann::ordered_json orderedAutoStatus(const PEPAutoStatus& status, const DateCoding& dates)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["stats"] = orderedPEPState(status.stats);
    if (status.validUntil) json["validUntil"] = nlohmann::ordered_json(dates.encode(*status.validUntil));
    return json;
}

// The order of these assignments is the order of the keys in the text from pepStateInfoJsonText.
nlohmann::ordered_json orderedStateInfo(const PEPStateInfo& info, const DateCoding& dates)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["manual"] = orderedPEPState(info.manual);
    json["auto"] = orderedAutoStatus(info.autoStatus, dates);
    json["onPhone"] = orderedOnPhone(info.onPhone, dates);
    return json;
}

}  // namespace

std::string globalPEPStateTitle(int64_t number)
{
    switch (number) {
    case 1: return DazErerLocalization::onlineMessage();
    case 2: return DazErerLocalization::awayMessage();
    case 3: return DazErerLocalization::dndMessage();
    default: return DazErerLocalization::unknownMessage();
    }
}

std::optional<PEPPhoneState> pepPhoneStateFromRaw(int64_t raw)
{
    // The range is checked before the cast, so that no number outside 0 to 2 becomes an enum
    // value.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<PEPPhoneState>(raw);
}

// Builds the state from loaded values and drops what has run out by now. The manual state has no
// end date and is taken as it is.
PEPStateInfo PEPStateInfo::fromLoaded(const GlobalPEPStateWrapper& loaded, ChatDate now)
{
    PEPStateInfo info;
    info.manual = PEPState::fromGlobal(loaded.state, loaded.message);
    info.autoStatus.stats = PEPState::fromGlobal(loaded.autoState, loaded.autoMessage);
    info.autoStatus.validUntil = loaded.autoStatusValidUntil;
    // The end is compared strictly: a state valid until exactly now still counts, and one without
    // an end date does not expire. Only the state is reset; validUntil keeps the past date.
    if (loaded.autoStatusValidUntil && *loaded.autoStatusValidUntil < now) info.autoStatus.stats = PEPState{};
    // A number outside the range becomes unknown here, whereas decodePEPOnPhone rejects it as
    // corrupted data.
    info.onPhone.isOnPhone = pepPhoneStateFromRaw(loaded.phoneState).value_or(PEPPhoneState::unknown);
    info.onPhone.validUntil = loaded.phoneStatusValidUntil;
    if (loaded.phoneStatusValidUntil && *loaded.phoneStatusValidUntil < now) {
        info.onPhone.isOnPhone = PEPPhoneState::unknown;
    }
    return info;
}

nlohmann::json encodePEPState(const PEPState& state)
{
    // A plain json object sorts its keys, so the order set by the helper does not survive this
    // conversion.
    return nlohmann::json(orderedPEPState(state));
}

// The one error is a value that is not an object. Without a usable number, 0 is passed on and
// fromGlobal gives its default state.
KitResult<PEPState> decodePEPState(const nlohmann::json& json)
{
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    auto message = lenientMember<std::string>(json, "message");
    const auto number = lenientMember<int64_t>(json, "state");
    return PEPState::fromGlobal(number.value_or(0), std::move(message));
}

nlohmann::json encodePEPOnPhone(const PEPOnPhone& onPhone, const DateCoding& dates)
{
    return nlohmann::json(orderedOnPhone(onPhone, dates));
}

// Stricter than decodePEPState: isOnPhone must be present and in range, and a validUntil that is
// present must be readable.
KitResult<PEPOnPhone> decodePEPOnPhone(const nlohmann::json& json, const DateCoding& dates)
{
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    PEPOnPhone onPhone;
    auto phone = requiredMember<int64_t>(json, "isOnPhone");
    if (!phone) return phone.error();
    const auto state = pepPhoneStateFromRaw(*phone);
    if (!state) return decodingError(DecodingErrorCode::dataCorrupted, "isOnPhone");
    onPhone.isOnPhone = *state;
    auto valid = decodeValidUntil(json, dates);
    if (!valid) return valid.error();
    onPhone.validUntil = *valid;
    return onPhone;
}

nlohmann::json encodePEPAutoStatus(const PEPAutoStatus& status, const DateCoding& dates)
{
    return nlohmann::json(orderedAutoStatus(status, dates));
}

KitResult<PEPAutoStatus> decodePEPAutoStatus(const nlohmann::json& json, const DateCoding& dates)
{
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    PEPAutoStatus status;
    auto stats = objectMember(json, "stats");
    if (!stats) return stats.error();
    // Taken without a check because objectMember has already made sure of an object, the only
    // thing decodePEPState can refuse. A new error there would need a check here and at the manual
    // state below.
    status.stats = *decodePEPState(*stats);
    auto valid = decodeValidUntil(json, dates);
    if (!valid) return valid.error();
    status.validUntil = *valid;
    return status;
}

nlohmann::json encodePEPStateInfo(const PEPStateInfo& info, const DateCoding& dates)
{
    return nlohmann::json(orderedStateInfo(info, dates));
}

std::string pepStateInfoJsonText(const PEPStateInfo& info, const DateCoding& dates)
{
    // Dumps the ordered form directly to keep the key order manual, auto, onPhone. The text is
    // compact and leaves non-ASCII characters unescaped; invalid UTF-8 in a message is replaced,
    // where the default handler would throw.
    return orderedStateInfo(info, dates).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// All three parts are required, and an error in a nested part is passed on as it is. The caller
// gets either a complete state or an error, not a half-filled one.
KitResult<PEPStateInfo> decodePEPStateInfo(const nlohmann::json& json, const DateCoding& dates)
{
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    PEPStateInfo info;
    auto manual = objectMember(json, "manual");
    if (!manual) return manual.error();
    info.manual = *decodePEPState(*manual);

    auto autoObject = objectMember(json, "auto");
    if (!autoObject) return autoObject.error();
    auto autoStatus = decodePEPAutoStatus(*autoObject, dates);
    if (!autoStatus) return autoStatus.error();
    info.autoStatus = *autoStatus;

    auto onPhoneObject = objectMember(json, "onPhone");
    if (!onPhoneObject) return onPhoneObject.error();
    auto onPhone = decodePEPOnPhone(*onPhoneObject, dates);
    if (!onPhone) return onPhone.error();
    info.onPhone = *onPhone;
    return info;
}

}  // namespace dazererkit
