/*
 * Plain value records for speed-dial entries: one that answers carry and two kinds of request
 * entry, each with a list record around it, so that an encoded list is a JSON object with one key
 * rather than a bare array.
 */
#pragma once
// Speed-dial keys ("/api/v1/settings/provisioned/quick-diallings" and
// "/api/v1/settings/quick-diallings/{phoneClassifier}").

#include <cstdint>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

// No field is optional, so an entry with a missing or null key does not decode; decodeList then
// leaves out that entry alone.
struct QuickDiallingResponseDTO {
    bool internal{};
    std::int64_t buttonId{};
    std::string caption{};
    bool diallingNow{};
    std::string estimatedEmail{};
    std::string estimatedFullNumber{};
    std::string imAddress{};
    QuickDiallingOrigin origin{};
    std::string phoneNumber{};
    bool readOnly{};
};

struct ProvisionedQuickDiallingRequestDTO {
    bool internal{};
    std::int64_t buttonId{};
    std::string caption{};
    bool diallingNow{};
    std::string imAddress{};
    std::string phoneNumber{};
};

struct ProvisionedQuickDiallingsRequestDTO {
    std::vector<ProvisionedQuickDiallingRequestDTO> provisionedQuickDiallings{};
};

struct PhoneQuickDiallingRequestDTO {
    std::int64_t buttonId{};
    std::string caption{};
    std::string phoneNumber{};
};

struct PhoneQuickDiallingsRequestDTO {
    std::vector<PhoneQuickDiallingRequestDTO> phoneQuickDiallings{};
};

}  // namespace velisto
