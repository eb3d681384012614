/*
 * Holds the compile-time field tables of global phone book entries and their numbers. They are
 * separate from the private phone book's tables although most keys agree, so a shared key has to
 * be changed in both places.
 */
#pragma once
// Field tables of the records in GlobalPhoneBookDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/GlobalPhoneBookDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<PhoneBookGlobalPhoneNumberDTO> {
    using Record = PhoneBookGlobalPhoneNumberDTO;
    static constexpr std::string_view name = "PhoneBookGlobalPhoneNumberDTO";
    // unknownTypeString is found only in the global form of a number; the private phone book's
    // number record has the other three fields but not this one.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(defaultNumber),
        VELISTO_FIELD(number),
        VELISTO_FIELD(type),
        VELISTO_FIELD(unknownTypeString),
    };
};

template <>
struct RecordTable<PhoneBookGlobalResponseDTO> {
    using Record = PhoneBookGlobalResponseDTO;
    static constexpr std::string_view name = "PhoneBookGlobalResponseDTO";
    // Compared with the private response, this table adds customerId and sectionId; the remaining
    // thirteen keys are the same.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(address1),
        VELISTO_FIELD(address2),
        VELISTO_FIELD(city),
        VELISTO_FIELD(company),
        VELISTO_FIELD(customerId),
        VELISTO_FIELD(displayAs),
        VELISTO_FIELD(email),
        VELISTO_FIELD(firstName),
        VELISTO_FIELD(id),
        VELISTO_FIELD(imContact),
        VELISTO_FIELD(lastName),
        VELISTO_FIELD(notes),
        VELISTO_FIELD(phoneNumbers),
        VELISTO_FIELD(postalCode),
        VELISTO_FIELD(sectionId),
    };
};

}  // namespace velisto::detail
