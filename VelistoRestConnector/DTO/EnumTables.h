/*
 * Maps each enumeration to and from its raw strings at compile time. One macro line per
 * enumeration creates an EnumInfo table; rawOf then uses the case's value as an index into it, and
 * caseOf searches it and turns the position found back into a case. Both directions therefore rely
 * on the cases being numbered from zero without gaps, in the same order as the strings.
 */
#pragma once
// Raw-string tables of the enumerations, indexed by the case's position.
// `last` pins each table to its enumeration: a case added without its raw
// string (or the reverse) stops the build.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto::detail {

// Left undefined on purpose for the general case: an enumeration without a table has no raws
// member, so CodedEnum rejects it at the call instead of failing deep inside a function.
template <class E>
struct EnumInfo;

// LAST must name the final case, and the strings must follow the order of the cases. The assertion
// compares only the count: for AgentStatus, inrework has the value 3, and 3 + 1 equals the four
// strings. Two strings swapped by mistake would still compile and would exchange the meaning of
// two cases.
#define VELISTO_ENUM_INFO(E, LAST, ...)                                                   \
    template <>                                                                           \
    struct EnumInfo<E> {                                                                  \
        static constexpr std::string_view name = #E;                                      \
        static constexpr std::array raws = std::to_array<std::string_view>({__VA_ARGS__}); \
        static_assert(static_cast<std::size_t>(E::LAST) + 1 == raws.size());              \
    };

// The strings are compared exactly, so each table keeps its own style, from INCOMING to
// Incoming_Missed to iOSApp. The same string may appear in several tables, since a lookup searches
// only one, but within a table it has to be unique because the search stops at the first match.
VELISTO_ENUM_INFO(AgentStatus, inrework, "OFFLINE", "ACTIVE", "PAUSED", "INREWORK")
VELISTO_ENUM_INFO(CallDirection, outgoing, "INCOMING", "OUTGOING")
VELISTO_ENUM_INFO(CallHistoryRequestTypeFilter, enumCall, "Outgoing", "Incoming_Missed", "Incoming_Received",
                  "Outgoing_Forbidden", "Private_Call", "Enum_Call")
VELISTO_ENUM_INFO(CallHistoryStatusModel, unknown, "Outgoing", "Incoming_Missed", "Incoming_Received",
                  "Outgoing_Forbidden", "Unknown")
VELISTO_ENUM_INFO(DialplanRedirectSettingActionModel, redirect, "NO_OPERATION", "VOICEMAIL", "REDIRECT")
VELISTO_ENUM_INFO(DialplanRedirectSettingModeModel, seconds, "IMMEDIATE", "SECONDS")
VELISTO_ENUM_INFO(DialplanRedirectSettingTypeModel, external, "INTERNAL", "EXTERNAL")
VELISTO_ENUM_INFO(LineStatus, unknown, "IDLE", "RINGING", "TALKING", "UNKNOWN")
VELISTO_ENUM_INFO(ModelProvisionLevel, sip, "Global", "Customer", "Section", "Sip")
VELISTO_ENUM_INFO(ParticipantNumberType, display, "INTERNAL", "EXTERNAL", "DISPLAY")
VELISTO_ENUM_INFO(PhoneBookNumberTypeModel, intern, "UNKNOWN", "BUSINESS", "BUSINESS_2", "PRIVATE", "PRIVATE_2",
                  "OTHER", "OTHER_2", "OTHER_3", "OTHER_4", "FAX_PRIVATE", "FAX_BUSINESS", "FAX_OTHER", "ISDN",
                  "PAGER", "MAIN", "MOBILE", "MOBILE_2", "COMPANY", "CAR", "ASSISTANT", "RADIO", "TELEX",
                  "TEXTPHONE", "CALLBACK", "INTERN")
VELISTO_ENUM_INFO(ProvisionSettingModelSettingType, connector, "Setting", "Hotkey", "Connector")
VELISTO_ENUM_INFO(ProvisionSettingModelValueType, boolean, "String", "Integer", "Boolean")
VELISTO_ENUM_INFO(PushTokenTypeModel, ioscomplication, "Android", "iOSApp", "iOSVoIP", "iOSWatch",
                  "iOSFileProvider", "iOSComplication")
VELISTO_ENUM_INFO(QuickDiallingOrigin, mobileglobal, "TelephoneSip", "TelephoneSection", "TelephoneCustomer",
                  "MobileSip", "MobileSection", "MobileCustomer", "MobileGlobal")
VELISTO_ENUM_INFO(SipDeviceModel, phoned, "PhoneA", "PhoneB", "PhoneC", "PhoneD")

#undef VELISTO_ENUM_INFO

template <class E>
concept CodedEnum = requires { EnumInfo<E>::raws; };

// Returns a view of a literal, which outlives any caller, or an empty view for a value outside the
// table. CallDirection::outgoing has the value 1 and gives "OUTGOING".
template <CodedEnum E>
constexpr std::string_view rawOf(E value) noexcept {
    // A negative value turns into a very large unsigned index, so the single upper bound check
    // below covers both ends.
    const auto index = static_cast<std::size_t>(value);
    return index < EnumInfo<E>::raws.size() ? EnumInfo<E>::raws[index] : std::string_view{};
}

// The search is linear and case-sensitive: "OUTGOING" gives CallDirection::outgoing, while
// "outgoing" gives nullopt. Unrecognised text also gives nullopt for enumerations that have an
// unknown case; that case is returned only for its own raw string, and falling back to it is left
// to the caller.
template <CodedEnum E>
constexpr std::optional<E> caseOf(std::string_view text) noexcept {
    for (std::size_t i = 0; i < EnumInfo<E>::raws.size(); ++i) {
        if (EnumInfo<E>::raws[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Every enumeration, for code that walks all of them (tests, fuzzing).
template <class... E>
struct EnumList {};
using AllEnums = EnumList<AgentStatus, CallDirection, CallHistoryRequestTypeFilter, CallHistoryStatusModel,
                          DialplanRedirectSettingActionModel, DialplanRedirectSettingModeModel,
                          DialplanRedirectSettingTypeModel, LineStatus, ModelProvisionLevel, ParticipantNumberType,
                          PhoneBookNumberTypeModel, ProvisionSettingModelSettingType,
                          ProvisionSettingModelValueType, PushTokenTypeModel, QuickDiallingOrigin, SipDeviceModel>;

}  // namespace velisto::detail
