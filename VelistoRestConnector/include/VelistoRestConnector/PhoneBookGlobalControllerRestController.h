#pragma once
// Searches the company-wide phone book.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/GlobalPhoneBookDTOs.h"

namespace velisto {

class PhoneBookGlobalControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<PhoneBookGlobalControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<std::vector<PhoneBookGlobalResponseDTO>>> get(
        const std::optional<std::string>& firstName, const std::optional<std::string>& lastName, const std::optional<std::string>& company, const std::optional<std::string>& city, const std::optional<std::string>& phoneNumber, const std::optional<std::string>& simpleSearchExpression);
    void get(
        const std::optional<std::string>& firstName, const std::optional<std::string>& lastName, const std::optional<std::string>& company, const std::optional<std::string>& city, const std::optional<std::string>& phoneNumber, const std::optional<std::string>& simpleSearchExpression, RestCompletion<std::vector<PhoneBookGlobalResponseDTO>> completion);
    // The same search with each entry handed to `each` as soon as it is in,
    // in the answer's order, on the controller's answer queue, so a caller
    // that keeps less than the entry never holds the entries whole. The
    // completion then hears how many were handed on, or the failure (the
    // entries handed on before it are the caller's to drop).
    void get(
        const std::optional<std::string>& firstName, const std::optional<std::string>& lastName, const std::optional<std::string>& company, const std::optional<std::string>& city, const std::optional<std::string>& phoneNumber, const std::optional<std::string>& simpleSearchExpression,
        std::function<void(PhoneBookGlobalResponseDTO&&)> each, RestCompletion<std::size_t> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
