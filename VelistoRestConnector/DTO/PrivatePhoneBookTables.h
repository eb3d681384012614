/*
 * Holds the compile-time field tables of private phone book entries, with one record for sending
 * and another for receiving. The two entry tables are written out in full and do not build on each
 * other, so a field meant for both directions must be added to each.
 */
#pragma once
// Field tables of the records in PrivatePhoneBookDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/PrivatePhoneBookDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<PhoneBookPrivatePhoneNumberDTO> {
    using Record = PhoneBookPrivatePhoneNumberDTO;
    static constexpr std::string_view name = "PhoneBookPrivatePhoneNumberDTO";
    // This is a record of its own and not the global number type, which also has
    // unknownTypeString.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(defaultNumber),
        VELISTO_FIELD(number),
        VELISTO_FIELD(type),
    };
};

template <>
struct RecordTable<PhoneBookPrivateRequestDTO> {
    using Record = PhoneBookPrivateRequestDTO;
    static constexpr std::string_view name = "PhoneBookPrivateRequestDTO";
    // There is no id among the fields, so an entry read from the service loses it when copied into
    // a request; a caller that needs it has to keep it separately.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(address1),
        VELISTO_FIELD(address2),
        VELISTO_FIELD(city),
        VELISTO_FIELD(company),
        VELISTO_FIELD(displayAs),
        VELISTO_FIELD(email),
        VELISTO_FIELD(firstName),
        VELISTO_FIELD(imContact),
        VELISTO_FIELD(lastName),
        VELISTO_FIELD(notes),
        VELISTO_FIELD(phoneNumbers),
        VELISTO_FIELD(postalCode),
    };
};

template <>
struct RecordTable<PhoneBookPrivateResponseDTO> {
    using Record = PhoneBookPrivateResponseDTO;
    static constexpr std::string_view name = "PhoneBookPrivateResponseDTO";
    // These are the request's twelve fields plus id.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(address1),
        VELISTO_FIELD(address2),
        VELISTO_FIELD(city),
        VELISTO_FIELD(company),
        VELISTO_FIELD(displayAs),
        VELISTO_FIELD(email),
        VELISTO_FIELD(firstName),
        VELISTO_FIELD(id),
        VELISTO_FIELD(imContact),
        VELISTO_FIELD(lastName),
        VELISTO_FIELD(notes),
        VELISTO_FIELD(phoneNumbers),
        VELISTO_FIELD(postalCode),
    };
};

}  // namespace velisto::detail
