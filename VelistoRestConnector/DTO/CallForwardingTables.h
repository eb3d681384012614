/*
 * Lists the JSON fields of the redirect settings as compile-time tables, separately for what is
 * sent and what is received. The two single-setting tables overlap but are independent, so a field
 * added to both directions has to be entered twice.
 */
#pragma once
// Field tables of the records in CallForwardingDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/CallForwardingDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<DialplanRedirectSettingRequestDTO> {
    using Record = DialplanRedirectSettingRequestDTO;
    static constexpr std::string_view name = "DialplanRedirectSettingRequestDTO";
    // There is no mode here, although the response has one: a setting that was read and is sent
    // back through this record loses its mode.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(action),
        VELISTO_FIELD(actionBusy),
        VELISTO_FIELD(mobileNumber),
        VELISTO_FIELD(mobileStatus),
        VELISTO_FIELD(redirectSip),
        VELISTO_FIELD(redirectSipBusy),
        VELISTO_FIELD(type),
        VELISTO_FIELD(unaccessibleSeconds),
    };
};

template <>
struct RecordTable<DialplanRedirectSettingResponseDTO> {
    using Record = DialplanRedirectSettingResponseDTO;
    static constexpr std::string_view name = "DialplanRedirectSettingResponseDTO";
    // These are the request's eight fields plus mode, which stands between mobileStatus and
    // redirectSip.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(action),
        VELISTO_FIELD(actionBusy),
        VELISTO_FIELD(mobileNumber),
        VELISTO_FIELD(mobileStatus),
        VELISTO_FIELD(mode),
        VELISTO_FIELD(redirectSip),
        VELISTO_FIELD(redirectSipBusy),
        VELISTO_FIELD(type),
        VELISTO_FIELD(unaccessibleSeconds),
    };
};

template <>
struct RecordTable<DialplanRedirectSettingsRequestDTO> {
    using Record = DialplanRedirectSettingsRequestDTO;
    static constexpr std::string_view name = "DialplanRedirectSettingsRequestDTO";
    // The settings travel as the value of one key, so the body is a JSON object with a settings
    // member and not a bare array.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(settings),
    };
};

}  // namespace velisto::detail
