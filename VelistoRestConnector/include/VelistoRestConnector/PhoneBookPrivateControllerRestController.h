#pragma once
// Lists, creates, changes and deletes the user's private phone-book entries.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/PrivatePhoneBookDTOs.h"

namespace velisto {

class PhoneBookPrivateControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<PhoneBookPrivateControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<Unit>> delete_(std::int64_t phoneBookId);
    void delete_(std::int64_t phoneBookId, RestCompletion<Unit> completion);

    std::future<RestResult<PhoneBookPrivateResponseDTO>> put(
        const PhoneBookPrivateRequestDTO& requestBody, std::int64_t phoneBookId);
    void put(
        const PhoneBookPrivateRequestDTO& requestBody, std::int64_t phoneBookId, RestCompletion<PhoneBookPrivateResponseDTO> completion);

    std::future<RestResult<std::vector<PhoneBookPrivateResponseDTO>>> get();
    void get(RestCompletion<std::vector<PhoneBookPrivateResponseDTO>> completion);

    std::future<RestResult<PhoneBookPrivateResponseDTO>> post(const PhoneBookPrivateRequestDTO& requestBody);
    void post(const PhoneBookPrivateRequestDTO& requestBody, RestCompletion<PhoneBookPrivateResponseDTO> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
