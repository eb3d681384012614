/*
 * Gives the enumerations their public conversion functions, which forward to the tables in
 * EnumTables.h. Those tables are included only here, in the source file, so users of the public
 * functions need not see them.
 */
#include "VelistoRestConnector/dto/Enumerations.h"

#include "EnumTables.h"

namespace velisto {

// The body is visible only in this source file, so other sources can link only to the
// instantiations made explicitly below.
template <class Enumeration>
std::optional<Enumeration> fromRawValue(std::string_view text) noexcept {
    return detail::caseOf<Enumeration>(text);
}

// Produces an ordinary rawValue overload and one explicit instantiation of fromRawValue for E.
#define VELISTO_ENUM_FUNCTIONS(E)                                                 \
    std::string_view rawValue(E value) noexcept { return detail::rawOf(value); } \
    template std::optional<E> fromRawValue<E>(std::string_view text) noexcept;

// A new enumeration needs a line here as well as a table; the table alone gives other sources
// nothing to link to.
VELISTO_ENUM_FUNCTIONS(AgentStatus)
VELISTO_ENUM_FUNCTIONS(CallDirection)
VELISTO_ENUM_FUNCTIONS(CallHistoryRequestTypeFilter)
VELISTO_ENUM_FUNCTIONS(CallHistoryStatusModel)
VELISTO_ENUM_FUNCTIONS(DialplanRedirectSettingActionModel)
VELISTO_ENUM_FUNCTIONS(DialplanRedirectSettingModeModel)
VELISTO_ENUM_FUNCTIONS(DialplanRedirectSettingTypeModel)
VELISTO_ENUM_FUNCTIONS(LineStatus)
VELISTO_ENUM_FUNCTIONS(ModelProvisionLevel)
VELISTO_ENUM_FUNCTIONS(ParticipantNumberType)
VELISTO_ENUM_FUNCTIONS(PhoneBookNumberTypeModel)
VELISTO_ENUM_FUNCTIONS(ProvisionSettingModelSettingType)
VELISTO_ENUM_FUNCTIONS(ProvisionSettingModelValueType)
VELISTO_ENUM_FUNCTIONS(PushTokenTypeModel)
VELISTO_ENUM_FUNCTIONS(QuickDiallingOrigin)
VELISTO_ENUM_FUNCTIONS(SipDeviceModel)

#undef VELISTO_ENUM_FUNCTIONS

}  // namespace velisto
