#pragma once
// The closed vocabularies of the PBX's REST API. Each case stands for one
// fixed raw string of the API; record members of these kinds travel as that
// string, and the REST client also puts raw strings into paths and query
// items. There is no numeric form and no fallback case: a text outside the
// table is no value (and fails the record that carries it).

#include <optional>
#include <string_view>

namespace velisto {

enum class AgentStatus { offline, active, paused, inrework };

enum class CallDirection { incoming, outgoing };

enum class CallHistoryRequestTypeFilter {
    outgoing,
    incomingMissed,
    incomingReceived,
    outgoingForbidden,
    privateCall,
    enumCall,
};

enum class CallHistoryStatusModel { outgoing, incomingMissed, incomingReceived, outgoingForbidden, unknown };

enum class DialplanRedirectSettingActionModel { noOperation, voicemail, redirect };

enum class DialplanRedirectSettingModeModel { immediate, seconds };

enum class DialplanRedirectSettingTypeModel { internal, external };

enum class LineStatus { idle, ringing, talking, unknown };

enum class ModelProvisionLevel { global, customer, section, sip };

enum class ParticipantNumberType { internal, external, display };

enum class PhoneBookNumberTypeModel {
    unknown,
    business,
    business2,
    private_,  // raw string "PRIVATE"
    private2,
    other,
    other2,
    other3,
    other4,
    faxPrivate,
    faxBusiness,
    faxOther,
    isdn,
    pager,
    main,
    mobile,
    mobile2,
    company,
    car,
    assistant,
    radio,
    telex,
    textphone,
    callback,
    intern,
};

enum class ProvisionSettingModelSettingType { setting, hotkey, connector };

enum class ProvisionSettingModelValueType { string, integer, boolean };

enum class PushTokenTypeModel { android, iosapp, iosvoip, ioswatch, iosfileprovider, ioscomplication };

enum class QuickDiallingOrigin {
    telephonesip,
    telephonesection,
    telephonecustomer,
    mobilesip,
    mobilesection,
    mobilecustomer,
    mobileglobal,
};

enum class SipDeviceModel { phonea, phoneb, phonec, phoned };

// The case's raw string; empty only for a value that is no case at all.
std::string_view rawValue(AgentStatus value) noexcept;
std::string_view rawValue(CallDirection value) noexcept;
std::string_view rawValue(CallHistoryRequestTypeFilter value) noexcept;
std::string_view rawValue(CallHistoryStatusModel value) noexcept;
std::string_view rawValue(DialplanRedirectSettingActionModel value) noexcept;
std::string_view rawValue(DialplanRedirectSettingModeModel value) noexcept;
std::string_view rawValue(DialplanRedirectSettingTypeModel value) noexcept;
std::string_view rawValue(LineStatus value) noexcept;
std::string_view rawValue(ModelProvisionLevel value) noexcept;
std::string_view rawValue(ParticipantNumberType value) noexcept;
std::string_view rawValue(PhoneBookNumberTypeModel value) noexcept;
std::string_view rawValue(ProvisionSettingModelSettingType value) noexcept;
std::string_view rawValue(ProvisionSettingModelValueType value) noexcept;
std::string_view rawValue(PushTokenTypeModel value) noexcept;
std::string_view rawValue(QuickDiallingOrigin value) noexcept;
std::string_view rawValue(SipDeviceModel value) noexcept;

// The case whose raw string equals `text` exactly: no trimming, no case
// folding, no numeric form. Defined for the sixteen enumerations above.
template <class Enumeration>
std::optional<Enumeration> fromRawValue(std::string_view text) noexcept;

}  // namespace velisto
