#include "DazErerKit/PEPState.h"

#include "DazErerKit/DecodingError.h"

namespace dazererkit {

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double kReferenceDateOffset = 978307200.0;

KitResult<std::optional<ChatDate>> decodeValidUntil(const nlohmann::json& object, const DateCoding& dates)
{
    const auto it = object.find("validUntil");
    if (it == object.end() || it->is_null()) return std::optional<ChatDate>{};
    auto date = dates.decode(*it);
    if (!date) return decodingError(DecodingErrorCode::typeMismatch, "validUntil");
    return std::optional<ChatDate>(*date);
}

KitResult<nlohmann::json> objectMember(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end()) return decodingError(DecodingErrorCode::keyNotFound, key);
    if (!it->is_object()) return decodingError(DecodingErrorCode::typeMismatch, key);
    return *it;
}

}  // namespace

const DateCoding& referenceDateCoding()
{
    static const DateCoding coding{
        [](ChatDate date) {
            const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
            return nlohmann::json(seconds - kReferenceDateOffset);
        },
        [](const nlohmann::json& value) -> std::optional<ChatDate> {
            if (!value.is_number()) return std::nullopt;
            const double seconds = value.get<double>() + kReferenceDateOffset;
            return ChatDate(std::chrono::duration_cast<ChatDate::duration>(std::chrono::duration<double>(seconds)));
        }};
    return coding;
}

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
    default: return {};
    }
}

nlohmann::json encodePEPState(const PEPState& state)
{
    const auto text = state.messageOrNil();
    return nlohmann::json{{"state", state.globalPEPState()}, {"message", text ? nlohmann::json(*text) : nlohmann::json()}};
}

KitResult<PEPState> decodePEPState(const nlohmann::json& json)
{
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    auto message = lenientMember<std::string>(json, "message");
    const auto number = lenientMember<int64_t>(json, "state");
    return PEPState::fromGlobal(number.value_or(0), std::move(message));
}

nlohmann::json encodePEPStateInfo(const PEPStateInfo& info, const DateCoding& dates)
{
    nlohmann::json autoStatus{{"stats", encodePEPState(info.autoStatus.stats)}};
    if (info.autoStatus.validUntil) autoStatus["validUntil"] = dates.encode(*info.autoStatus.validUntil);
    nlohmann::json onPhone{{"isOnPhone", static_cast<int64_t>(info.onPhone.isOnPhone)}};
    if (info.onPhone.validUntil) onPhone["validUntil"] = dates.encode(*info.onPhone.validUntil);
    return nlohmann::json{{"manual", encodePEPState(info.manual)}, {"auto", autoStatus}, {"onPhone", onPhone}};
}

KitResult<PEPStateInfo> decodePEPStateInfo(const nlohmann::json& json, const DateCoding& dates)
{
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    PEPStateInfo info;
    auto manual = objectMember(json, "manual");
    if (!manual) return manual.error();
    info.manual = *decodePEPState(*manual);

    auto autoObject = objectMember(json, "auto");
    if (!autoObject) return autoObject.error();
    auto stats = objectMember(*autoObject, "stats");
    if (!stats) return stats.error();
    info.autoStatus.stats = *decodePEPState(*stats);
    auto autoValid = decodeValidUntil(*autoObject, dates);
    if (!autoValid) return autoValid.error();
    info.autoStatus.validUntil = *autoValid;

    auto onPhone = objectMember(json, "onPhone");
    if (!onPhone) return onPhone.error();
    auto phone = requiredMember<int64_t>(*onPhone, "isOnPhone");
    if (!phone) return phone.error();
    if (*phone < 0 || *phone > 2) return decodingError(DecodingErrorCode::dataCorrupted, "isOnPhone");
    info.onPhone.isOnPhone = static_cast<PEPPhoneState>(*phone);
    auto phoneValid = decodeValidUntil(*onPhone, dates);
    if (!phoneValid) return phoneValid.error();
    info.onPhone.validUntil = *phoneValid;
    return info;
}

}  // namespace dazererkit
