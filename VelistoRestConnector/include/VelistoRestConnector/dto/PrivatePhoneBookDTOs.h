/*
 * Plain records for the private phone book's requests and answers, sharing one phone number
 * record. The request has the response's members except the id.
 */
#pragma once
// Private phone book, the user's favourites ("/api/v1/phonebook-private").

#include <cstdint>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

struct PhoneBookPrivatePhoneNumberDTO {
    bool defaultNumber{};
    std::string number{};
    PhoneBookNumberTypeModel type{};
};

// Body of POST and PUT; the entry's id travels only in the path.
struct PhoneBookPrivateRequestDTO {
    // These members are not optional: a body built to change only the city holds empty texts for
    // the rest unless they are copied from the entry's response.
    std::string address1{};
    std::string address2{};
    std::string city{};
    std::string company{};
    std::string displayAs{};
    std::string email{};
    std::string firstName{};
    std::string imContact{};
    std::string lastName{};
    std::string notes{};
    std::vector<PhoneBookPrivatePhoneNumberDTO> phoneNumbers{};
    std::string postalCode{};
};

struct PhoneBookPrivateResponseDTO {
    std::string address1{};
    std::string address2{};
    std::string city{};
    std::string company{};
    std::string displayAs{};
    std::string email{};
    std::string firstName{};
    // Needed for a later PUT, since the request record has no place for it.
    std::int64_t id{};
    std::string imContact{};
    std::string lastName{};
    std::string notes{};
    std::vector<PhoneBookPrivatePhoneNumberDTO> phoneNumbers{};
    std::string postalCode{};
};

}  // namespace velisto
