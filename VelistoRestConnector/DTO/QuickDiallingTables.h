#pragma once
// Field tables of the records in QuickDiallingDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/QuickDiallingDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<QuickDiallingResponseDTO> {
    using Record = QuickDiallingResponseDTO;
    static constexpr std::string_view name = "QuickDiallingResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(internal),
        VELISTO_FIELD(buttonId),
        VELISTO_FIELD(caption),
        VELISTO_FIELD(diallingNow),
        VELISTO_FIELD(estimatedEmail),
        VELISTO_FIELD(estimatedFullNumber),
        VELISTO_FIELD(imAddress),
        VELISTO_FIELD(origin),
        VELISTO_FIELD(phoneNumber),
        VELISTO_FIELD(readOnly),
    };
};

template <>
struct RecordTable<ProvisionedQuickDiallingRequestDTO> {
    using Record = ProvisionedQuickDiallingRequestDTO;
    static constexpr std::string_view name = "ProvisionedQuickDiallingRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(internal),
        VELISTO_FIELD(buttonId),
        VELISTO_FIELD(caption),
        VELISTO_FIELD(diallingNow),
        VELISTO_FIELD(imAddress),
        VELISTO_FIELD(phoneNumber),
    };
};

template <>
struct RecordTable<ProvisionedQuickDiallingsRequestDTO> {
    using Record = ProvisionedQuickDiallingsRequestDTO;
    static constexpr std::string_view name = "ProvisionedQuickDiallingsRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(provisionedQuickDiallings),
    };
};

template <>
struct RecordTable<PhoneQuickDiallingRequestDTO> {
    using Record = PhoneQuickDiallingRequestDTO;
    static constexpr std::string_view name = "PhoneQuickDiallingRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(buttonId),
        VELISTO_FIELD(caption),
        VELISTO_FIELD(phoneNumber),
    };
};

template <>
struct RecordTable<PhoneQuickDiallingsRequestDTO> {
    using Record = PhoneQuickDiallingsRequestDTO;
    static constexpr std::string_view name = "PhoneQuickDiallingsRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(phoneQuickDiallings),
    };
};

}  // namespace velisto::detail
