/*
 * Plain records for the search's answer: one entry holds its contact texts, its ids and a list of
 * typed phone numbers.
 */
#pragma once
// Global phone book search (GET "/api/v1/phonebook-global", a JSON array).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

struct PhoneBookGlobalPhoneNumberDTO {
    bool defaultNumber{};
    std::string number{};
    // A default-built record holds `unknown`, the first case.
    PhoneBookNumberTypeModel type{};
    std::string unknownTypeString{};  // travels beside `type`, independent of it
};

struct PhoneBookGlobalResponseDTO {
    std::string address1{};
    std::string address2{};
    std::string city{};
    std::string company{};
    // Optional, as sectionId is, so a missing id stays distinct from an id of 0.
    std::optional<std::int64_t> customerId{};
    std::string displayAs{};
    std::string email{};
    std::string firstName{};
    std::int64_t id{};
    std::string imContact{};
    std::string lastName{};
    std::string notes{};
    std::vector<PhoneBookGlobalPhoneNumberDTO> phoneNumbers{};
    std::string postalCode{};
    std::optional<std::int64_t> sectionId{};
};

}  // namespace velisto
